// `gridkey store ...`: provisioning of storage roots, accounts and sites.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_store_command(CLI::App& app);

}  // namespace gridkey::tool
