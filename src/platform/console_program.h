// What a console program needs from the system before it parses its
// command line: the arguments as UTF-8, and standard streams that carry
// bytes unchanged. Call console_arguments once, from main, before anything
// reads or writes a standard stream; the other call is safe from any thread.
// Nothing here throws but std::bad_alloc.
#pragma once

#include <string>
#include <vector>

namespace gridkey::platform {

// The program's arguments (its own name first) as UTF-8. Linux passes
// `argv` on as it is. Windows hands main its arguments in the ANSI code
// page, which cannot hold most names, so they are taken from the wide
// command line instead; there the standard streams are also switched to
// binary (no CR added before LF, the same bytes as on Linux) and console
// output to UTF-8.
std::vector<std::string> console_arguments(int argc, char** argv);

// Whether standard output is a terminal (a console window on Windows).
bool standard_output_is_terminal();

}  // namespace gridkey::platform
