/*
 * Shared plumbing for the store subcommands: a wrapper that turns an action's outcome into an exit
 * status and a message, the options that name an account with their --key-dir override, and the
 * prompts for cells.
 */
#include "tools/store/command_kit.h"

#include <exception>
#include <iostream>

#include "tools/subcommands.h"

namespace gridkey::tool {

void run_store_command(const char* name, const std::function<void()>& action) {
    try {
        action();
        std::cout.flush();
        set_exit_status(0);
    } catch (const std::exception& error) {
        std::cerr << "gridkey store " << name << ": " << error.what() << "\n";
        set_exit_status(1);
    }
}

AccountAccess AccountOptions::given() const {
    AccountAccess with_key = access;
    // key_option stays null until add_account_options sets it, and --key-dir replaces the folder
    // only when it was counted, so without the option the copy keeps access.key_folder.
    if (key_option != nullptr && key_option->count() > 0) with_key.key_folder = key_folder;
    return with_key;
}

void add_account_options(CLI::App& command, AccountOptions& options) {
    command.add_option("ROOT", options.access.root, "Storage root")->required();
    command.add_option("ID", options.access.id, "Account ID")->required();
    command.add_option("--folder", options.access.folder, "Folder profile that says whether a hardware key is needed")
        ->default_str(kDefaultFolder);
    options.key_option = command.add_option("--key-dir", options.key_folder,
                                            "Folder holding the key file, searched instead of the removable drives");
    command.add_flag("--json", options.json, "Write the result as one JSON document on standard output");
    command.footer(
        "The account's cells are asked for at the terminal without echo, or read from the first line of "
        "standard input. Wrong cells change nothing.");
}

std::vector<std::uint64_t> ask_cells(const std::string& prompt, Confirm confirm) {
    return parse_cell_positions(read_secret(prompt, "cells", confirm));
}

std::vector<std::uint64_t> ask_account_cells(const AccountOptions& options) {
    // The account is checked first, so a wrong root or ID fails before anyone is asked for cells.
    require_account(options.given());
    return ask_cells("Cells of account " + options.access.id + ": ");
}

void print_json(const Json& value) { std::cout << json_text(value) << "\n"; }

}  // namespace gridkey::tool
