// Where `gridkey store` takes its secrets from: the cells a user signs in
// with, and a site password of the user's choosing. Not from the command
// line, whose arguments every local user can read in the process list and
// which stays in shell history: at a terminal they are asked for without
// echo, otherwise they are read from standard input, one per line, in the
// order the command asks for them. Main thread only; failures throw
// std::runtime_error with a message for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::tool {

// Cell positions as the user writes them: "3,17,42", with blanks allowed
// around each number.
std::vector<std::uint64_t> parse_cell_positions(std::string_view text);

enum class Confirm { once, twice };

// At a terminal: asks with `prompt`, echo off; with Confirm::twice asks
// again and refuses two different answers. Otherwise: the next line of
// standard input. `what` names the secret in messages.
std::string read_secret(const std::string& prompt, const std::string& what, Confirm confirm);

// The line on standard error for a secret given as a command-line option.
std::string secret_option_warning(const std::string& option);

}  // namespace gridkey::tool
