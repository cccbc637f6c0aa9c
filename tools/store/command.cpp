/*
 * Registers the `gridkey store` command with its init, add-account and add-site subcommands, then
 * hands the view and change subcommands to their own registrars. Each subcommand binds its options
 * into heap values held by shared pointers, and its callback captures those pointers, so the
 * parsed values outlive the registering function and are there when CLI11 runs the callback after
 * parsing. Every callback goes through run_store_command, which turns a thrown error into one line
 * on standard error and exit status 1. Cells and chosen passwords are read from the terminal or
 * standard input unless given as options, and giving them as options draws a warning.
 */
#include "tools/store/command.h"

#include <exception>
#include <iostream>
#include <memory>

#include "tools/store/account.h"
#include "tools/store/change_commands.h"
#include "tools/store/command_kit.h"
#include "tools/store/key_file.h"
#include "tools/store/root.h"
#include "tools/store/secret_input.h"
#include "tools/store/site.h"
#include "tools/store/view_commands.h"
#include "tools/subcommands.h"

namespace gridkey::tool {
namespace {

// The cells from --cells (with a warning), or else asked for.
std::vector<std::uint64_t> cells_from(const CLI::Option* option, const std::string& given, const std::string& prompt,
                                      Confirm confirm) {
    // A count of one or more means the cells were typed on the command line, where other users can
    // see them, so a warning goes to standard error before they are parsed. Otherwise read_secret
    // asks for them, twice when `confirm` says so.
    if (option->count() > 0) {
        std::cerr << "gridkey store: " << secret_option_warning("--cells");
        return parse_cell_positions(given);
    }
    return parse_cell_positions(read_secret(prompt, "cells", confirm));
}

// Help text shared by the --cells option of add-account and add-site.
constexpr const char* kCellsHelp =
    "The cells as an argument, e.g. 3,17,42: visible to other users, so avoid it. Without it they are asked for "
    "at the terminal without echo, or read from the first line of standard input";

void add_init(CLI::App& store) {
    // Held by a shared pointer because CLI11 writes into *root during parsing, after add_init has
    // returned, and the callback reads the same string.
    auto root = std::make_shared<std::string>();
    CLI::App* init = store.add_subcommand("init", "Create a storage root (the folder and its index.json)");
    init->add_option("ROOT", *root, "Folder of the storage root; created if missing")->required();
    init->callback([root] {
        run_store_command("init", [&] {
            const bool created = init_store(*root);
            // init_store reports whether it made the root. A root that is already there is not an
            // error, so running init again still exits with status 0.
            std::cout << (created ? "storage root ready: " : "storage root already there: ") << *root << "\n";
        });
    });
}

void add_account_command(CLI::App& store) {
    auto account = std::make_shared<NewAccount>();
    auto key_drive = std::make_shared<std::string>();
    auto cells = std::make_shared<std::string>();
    CLI::App* command = store.add_subcommand(
        "add-account", "Create an account: matrix, profile, folder profile and an empty site list that opens "
                       "only with the chosen cells");
    command->add_option("ROOT", account->root, "Storage root made by 'gridkey store init'")->required();
    command->add_option("ID", account->id, "Account ID: one folder name")->required();
    command->add_option("--grid", account->grid, "Grid size G: the matrix has G x G cells")
        ->required()
        ->check(CLI::Range(std::uint64_t{1}, kMaxGrid));
    CLI::Option* cells_option = command->add_option("--cells", *cells, kCellsHelp);
    command->add_option("--folder", account->folder, "Name of the folder profile the sign-in names")
        ->default_str(kDefaultFolder);
    CLI::Option* key_option = command->add_option(
        "--hardware-key", *key_drive, "Require a hardware key; write it to the key file in this folder");
    auto pictures = std::make_shared<std::string>();
    CLI::Option* pictures_option = command->add_option(
        "--pictures", *pictures,
        "Folder of G*G pictures (PNG, JPEG, GIF or WebP, 256 KiB at most each), the cells in the order of the "
        "file names; without it each cell is random bytes");
    command->footer(
        "The cells to sign in with (positions 0 to G*G-1, e.g. 3,17,42) are asked for twice at the terminal, "
        "or read from the first line of standard input. They are not printed.");
    command->callback([account, key_drive, key_option, pictures, pictures_option, cells, cells_option] {
        run_store_command("add-account", [&] {
            // Optional members are set only when their option was counted, so an absent option
            // leaves the member as NewAccount made it rather than holding an empty string.
            if (key_option->count() > 0) account->key_drive = *key_drive;
            if (pictures_option->count() > 0) account->pictures = *pictures;
            // Asked for twice here but once in add-site: these are new cells, while add-site
            // checks its cells against a list that already exists.
            account->cells = cells_from(cells_option, *cells,
                                        "Cells to sign in with (positions such as 3,17,42): ", Confirm::twice);
            const bool listed = add_account(*account);
            std::cout << "account " << account->id << " created in " << account->root << "\n"
                      << "folder: " << account->folder << "\n";
            if (account->key_drive) std::cout << "hardware key: " << key_file_path(*account->key_drive) << "\n";
            // When add_account returns false it has left index.json as it was, but the account
            // itself has already been reported as created.
            if (!listed) std::cout << "index.json was not written by this tool and is left as it was\n";
        });
    });
}

void add_site_command(CLI::App& store) {
    auto site = std::make_shared<NewSite>();
    auto key_folder = std::make_shared<std::string>();
    // Copied into site->length only when --length was counted, so without the option NewSite's own
    // length is kept.
    auto length = std::make_shared<std::uint64_t>(0);
    auto password = std::make_shared<std::string>();
    auto cells = std::make_shared<std::string>();
    auto choose_password = std::make_shared<bool>(false);
    CLI::App* command = store.add_subcommand(
        "add-site", "Add a site to an account's encrypted site list, opening it with the account's cells");
    command->add_option("ROOT", site->root, "Storage root")->required();
    command->add_option("ID", site->id, "Account ID")->required();
    CLI::Option* cells_option = command->add_option("--cells", *cells, kCellsHelp);
    command->add_option("--url", site->url, "Address of the site")->required();
    command->add_option("--email", site->email, "E-mail address of the login");
    command->add_option("--phone", site->phone, "Phone number of the login");
    command->add_option("--username", site->username, "User name of the login");
    command->add_option("--complexity", site->complexity, "1 hexadecimal, 2 digest of digest, 3 byte characters")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{3}))
        ->default_str(std::to_string(kDefaultComplexity));
    CLI::Option* length_option =
        command->add_option("--length", *length, "Password length (default 20; 128 with a chosen password)")
            ->check(CLI::Range(std::uint64_t{1}, kMaxLength));
    CLI::Option* pass_option =
        command->add_option("--pass", site->pass, "Mask text over the derived password (\"0\": none)")
            ->default_str("0");
    CLI::Option* choose_option = command->add_flag(
        "--choose-password", *choose_password,
        "Give the site a password of your choosing (its mask is computed and stored): asked for twice at the "
        "terminal, or read from the next line of standard input (after the cells, when they come from there)");
    CLI::Option* password_option = command->add_option(
        "--password", *password, "The chosen password as an argument: visible to other users, so avoid it");
    // The three ways of setting the mask exclude each other. --pass gives the mask directly, while
    // --choose-password and --password each give a password whose mask is computed, and those two
    // cannot both be used.
    choose_option->excludes(pass_option);
    password_option->excludes(pass_option);
    password_option->excludes(choose_option);
    command->add_option("--folder", site->folder, "Folder profile that says whether a hardware key is needed")
        ->default_str(kDefaultFolder);
    CLI::Option* key_option = command->add_option(
        "--key-dir", *key_folder, "Folder holding the key file, searched instead of the removable drives");
    command->footer(
        "The account's cells are asked for at the terminal, or read from the first line of standard input.");
    // Captures by value: the shared pointers keep the bound option storage alive, and the Option
    // pointers stay valid for as long as the App that owns them lives.
    command->callback([=] {
        run_store_command("add-site", [&] {
            if (length_option->count() > 0) site->length = *length;
            if (key_option->count() > 0) site->key_folder = *key_folder;
            // The cells are read before the password, so when both come from standard input the
            // cells are its first line and the password the next, as the --choose-password help
            // says.
            site->cells = cells_from(cells_option, *cells, "Cells of account " + site->id + ": ", Confirm::once);
            // --password is checked first, and the exclusions keep --choose-password from being
            // set alongside it. With neither option, site->password is left as NewSite made it.
            if (password_option->count() > 0) {
                std::cerr << "gridkey store: " << secret_option_warning("--password");
                site->password = *password;
            } else if (*choose_password) {
                site->password = read_secret("Password for " + site->url + ": ", "password", Confirm::twice);
            }
            // The uid and extensionVer that add_site returns are printed so the new site can be
            // found and the list version checked.
            const AddedSite added = add_site(*site);
            std::cout << "site " << site->url << " added to account " << site->id << ": uid " << added.uid
                      << ", extensionVer " << added.extension_ver << "\n";
        });
    });
}

}  // namespace

void add_store_command(CLI::App& app) {
    CLI::App* store = app.add_subcommand(
        "store", "Provision a storage root and look after its accounts: sites, imports, exports and cells");
    // Exactly one subcommand is required, so a bare `gridkey store` fails at parsing instead of
    // silently doing nothing.
    store->require_subcommand(1);
    add_init(*store);
    add_account_command(*store);
    add_site_command(*store);
    add_view_commands(*store);
    add_change_commands(*store);
}

}  // namespace gridkey::tool
