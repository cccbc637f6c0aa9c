// gridkey: the companion tool. Each subcommand lives in its own file and
// registers itself here.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/console_program.h"
#include "tools/subcommands.h"

int main(int argc, char** argv) {
    // UTF-8 on every system: paths and request bodies are passed on as given.
    const std::vector<std::string> arguments = gridkey::platform::console_arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());

    CLI::App app{"gridkey: provisions storage roots, stands in for the sync service, "
                 "speaks the extension's side of the protocol and switches the start at login"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("gridkey ") + GRIDKEY_VERSION);
    // Options are written the same on every system; on Windows, CLI11 would
    // also read "/name" as one, and so an absolute path given as a Unix path.
    app.allow_windows_style_options(false);
    gridkey::tool::add_subcommands(app);
    CLI11_PARSE(app, static_cast<int>(pointers.size()), pointers.data());
    return gridkey::tool::exit_status();
}
