/*
 * Linux console calls: arguments are copied as given, and isatty tells whether standard output is
 * a terminal.
 */
#include "platform/console_program.h"

#include <unistd.h>

namespace gridkey::platform {

std::vector<std::string> console_arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace gridkey::platform
