// Reading what a person types at the terminal without showing it, for the
// command-line tool's secrets. Call from one thread at a time (it changes
// the terminal and, while it waits, the handlers of the signals that end a
// process). Throws std::system_error when the terminal cannot be set up and
// std::length_error for a line longer than asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace gridkey::platform {

// Whether standard input is a terminal, that is, a person typing.
bool standard_input_is_terminal();

// Writes `prompt` to standard error, then reads one line from the terminal
// on standard input with echo off, and turns echo back on, also when the
// process is interrupted while it waits (Ctrl-C ends it with the echo
// restored). The line comes without its line ending; nullopt at the end of
// input (Ctrl-D on an empty line).
std::optional<std::string> read_unechoed_line(const std::string& prompt, std::size_t max_length);

}  // namespace gridkey::platform
