// `gridkey autostart off|on|status`: the person's switch for starting gridkey
// at login, and what stands in its way (tools/autostart/login_start.h).
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_autostart_command(CLI::App& app);

}  // namespace gridkey::tool
