// gridkey: the companion tool. Each subcommand lives in its own file and
// registers itself here.
#include <CLI/CLI.hpp>

#include "tools/subcommands.h"

int main(int argc, char** argv) {
    CLI::App app{"gridkey: provisions storage roots, stands in for the sync service and "
                 "speaks the extension's side of the protocol"};
    app.require_subcommand(1);
    gridkey::tool::add_subcommands(app);
    CLI11_PARSE(app, argc, argv);
    return gridkey::tool::exit_status();
}
