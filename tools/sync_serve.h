// `gridkey sync-serve ROOT`: a stand-in sync service on 127.0.0.1:7704.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_sync_serve_command(CLI::App& app);

}  // namespace gridkey::tool
