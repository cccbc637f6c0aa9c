/*
 * Joins a program and its arguments into one Windows command line. The program goes in quotes as
 * it is; each argument goes through append_quoted, with single blanks between them. A NUL byte
 * anywhere, or a quote in the program name, raises std::invalid_argument.
 */
#include "platform/windows_command_line.h"

#include <stdexcept>

namespace gridkey::platform {
namespace {

void append_quoted(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.find('\0') != std::string::npos || program.find('"') != std::string::npos) {
        throw std::invalid_argument("a program name cannot hold a NUL byte or a quote");
    }
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            throw std::invalid_argument("a command-line argument cannot hold a NUL byte");
        }
        line += ' ';
        append_quoted(line, argument);
    }
    return line;
}

}  // namespace gridkey::platform
