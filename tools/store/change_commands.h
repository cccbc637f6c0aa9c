// The `gridkey store` subcommands that change an account's sites or cells:
// edit-site, rotate, remove-site, import and change-cells. Each one is a
// single all-or-nothing change under the store's lock.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_change_commands(CLI::App& store);

}  // namespace gridkey::tool
