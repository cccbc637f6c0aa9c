#include "subcommands.h"

namespace gridkey::tool {
namespace {
int recorded_status = 0;
}  // namespace

int exit_status() { return recorded_status; }
void set_exit_status(int status) { recorded_status = status; }

void add_subcommands(CLI::App& app) {
    (void)app;
}

}  // namespace gridkey::tool
