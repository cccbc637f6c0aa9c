// The command line a Windows program is started with: one string, which
// the child splits into its arguments again by the C runtime's rules. Built
// on every system, so that the quoting is tested where the unit tests run.
// Pure function, safe from any thread; throws std::invalid_argument for an
// argument holding a NUL byte, which no command line can carry.
#pragma once

#include <string>
#include <vector>

namespace gridkey::platform {

// `program` and `arguments` quoted so that CommandLineToArgvW and the C
// runtime give back exactly these strings: an argument that is empty or
// holds a blank, a tab or a quote is put in quotes, a quote inside is
// escaped with a backslash, and backslashes are doubled where they precede
// a quote (also the closing one). The program name is only put in quotes:
// Windows reads the first word by other rules, in which a backslash never
// escapes, and a program name cannot hold a quote.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace gridkey::platform
