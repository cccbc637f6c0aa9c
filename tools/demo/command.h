// `gridkey demo [DIR]`: provisions a demo store, starts the stand-in sync
// service and the service when none runs, walks through a sign-in as the
// browser extension makes it, then keeps serving until Ctrl-C.
#pragma once

#include <CLI/CLI.hpp>

namespace gridkey::tool {

void add_demo_command(CLI::App& app);

}  // namespace gridkey::tool
