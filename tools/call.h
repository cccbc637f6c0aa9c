// `gridkey call COMMAND [BODY]`: one request to the service, as the extension sends it.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_call_command(CLI::App& app);

}  // namespace gridkey::tool
