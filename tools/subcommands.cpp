/*
 * Registers the tool's subcommands on the main app. Keeps the exit status that a subcommand's
 * callback stores through set_exit_status, which exit_status reads back afterwards.
 */
#include "tools/subcommands.h"

#include "tools/autostart/command.h"
#include "tools/call.h"
#include "tools/demo/command.h"
#include "tools/store/command.h"
#include "tools/sync_serve.h"

namespace gridkey::tool {
namespace {
int recorded_status = 0;
}  // namespace

int exit_status() { return recorded_status; }
void set_exit_status(int status) { recorded_status = status; }

void add_subcommands(CLI::App& app) {
    add_store_command(app);
    add_sync_serve_command(app);
    add_call_command(app);
    add_demo_command(app);
    add_autostart_command(app);
}

}  // namespace gridkey::tool
