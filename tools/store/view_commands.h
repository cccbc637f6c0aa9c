// The `gridkey store` subcommands that show what an account holds: list,
// search, show and export.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_view_commands(CLI::App& store);

}  // namespace gridkey::tool
