// The subcommands of the companion tool.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

// Registers every subcommand; each one's callback records the exit status.
void add_subcommands(CLI::App& app);

// The status recorded by the subcommand that ran (0 when none recorded one).
int exit_status();
void set_exit_status(int status);

}  // namespace gridkey::tool
