/*
 * Registers four read-only subcommands under `store`: list, search, show and export. Each opens
 * the account through open_to_read and prints either JSON or text. Each add_ function keeps its
 * parsed values in shared_ptrs captured by the callback, because CLI11 fills them while parsing
 * and the callback runs after the registering function has returned. Every callback hands its
 * work, under the command's name, to run_store_command. list and search share show_sites for
 * printing.
 */
#include "tools/store/view_commands.h"

#include <iostream>
#include <memory>
#include <optional>

#include "common/abandoned.h"
#include "store/site_search.h"
#include "tools/store/atomic_file.h"
#include "tools/store/command_kit.h"
#include "tools/store/export.h"
#include "tools/store/site_view.h"

namespace gridkey::tool {
namespace {

// Shared by every command here, so all of them open an account the same way: the options as given,
// plus whatever ask_account_cells returns for them.
OpenedAccount open_to_read(const AccountOptions& options) {
    return open_account_to_read(options.given(), ask_account_cells(options));
}

// With --json the summaries always go out as one array, empty when nothing matched, so a script
// always gets JSON. Only text output uses the when_none line.
void show_sites(const AccountOptions& options, const Json& records, const std::string& when_none) {
    if (options.json) {
        Json summaries = Json::array();
        for (const Json& record : records) summaries.push_back(site_summary(record));
        print_json(summaries);
    } else if (records.empty()) {
        std::cout << when_none << "\n";
    } else {
        std::cout << site_table(records);
    }
}

void add_list(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    CLI::App* command = store.add_subcommand(
        "list", "Every site of an account in list order: uid, url, username, email, phone, complexity, length and "
                "whether its password is a chosen one. No password.");
    add_account_options(*command, *options);
    command->callback([options] {
        run_store_command("list", [&] {
            const OpenedAccount account = open_to_read(*options);
            show_sites(*options, account.records, "account " + options->access.id + " has no sites");
        });
    });
}

void add_search(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto pattern = std::make_shared<std::string>();
    CLI::App* command = store.add_subcommand(
        "search", "The sites whose url matches PATTERN, exactly as the service's find_login finds them");
    add_account_options(*command, *options);
    command->add_option("PATTERN", *pattern, "Regular expression searched anywhere in each url")->required();
    command->callback([options, pattern] {
        run_store_command("search", [&] {
            const OpenedAccount account = open_to_read(*options);
            std::vector<std::size_t> found;
            // find_sites returns positions into account.list; the loop below uses them to index
            // account.records, so the two are taken to line up one for one.
            try {
                found = store::find_sites(account.list, *pattern);
            } catch (const Abandoned& refused) {
                throw std::runtime_error("find_login refuses this search (" + std::string(refused.what()) + ")");
            }
            Json records = Json::array();
            for (const std::size_t position : found) records.push_back(account.records[position]);
            show_sites(*options, records, "no site of account " + options->access.id + " matches");
        });
    });
}

void add_show(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto uid = std::make_shared<std::string>();
    auto with_password = std::make_shared<bool>(false);
    CLI::App* command = store.add_subcommand("show", "One site; its password only with --password");
    add_account_options(*command, *options);
    command->add_option("UID", *uid, "The site's uid (from list or search)")->required();
    command->add_flag("--password", *with_password, "Also show the site's password, as password_gen answers it");
    command->callback([options, uid, with_password] {
        run_store_command("show", [&] {
            const OpenedAccount account = open_to_read(*options);
            const Json& record = account.records[site_position(account, *uid)];
            std::optional<std::string> password;
            // The password is derived only on request, from the record and the account's hash_two.
            // Otherwise it stays nullopt, and the JSON output then has no password member.
            if (*with_password) password = derived_site_password(record, account.secrets.hash_two);
            if (options->json) {
                Json shown = site_summary(record);
                if (password) shown["password"] = *password;
                print_json(shown);
            } else {
                std::cout << site_details(record, password);
            }
        });
    });
}

void add_export(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto with_passwords = std::make_shared<bool>(false);
    auto output = std::make_shared<std::string>();
    CLI::App* command = store.add_subcommand(
        "export", "The sites as CSV (url,username,email,phone), with --passwords also each site's password");
    add_account_options(*command, *options);
    command->add_flag("--passwords", *with_passwords,
                      "Add a password column: every password in the clear (a warning goes to standard error)");
    CLI::Option* output_option = command->add_option(
        "--output,-o", *output, "Write the CSV to this file (readable by its owner only) instead of standard output");
    command->callback([options, with_passwords, output, output_option] {
        run_store_command("export", [&] {
            // count() tells whether --output was given at all, rather than testing the path for
            // emptiness.
            const bool to_file = output_option->count() > 0;
            // This is checked before the account is opened, so the wrong combination fails before
            // anything is asked. Without a file, the CSV already fills standard output and the
            // JSON summary would be mixed into it.
            if (options->json && !to_file) {
                throw std::runtime_error("--json needs --output: the CSV itself goes to standard output");
            }
            const OpenedAccount account = open_to_read(*options);
            const ExportedSites exported = export_sites(account, *with_passwords);
            // Notes and the warning go to standard error, so that standard output holds only the
            // CSV when no file is given.
            for (const std::string& note : exported.notes) std::cerr << "gridkey store export: " << note << "\n";
            if (*with_passwords) {
                std::cerr << "gridkey store export: warning: the export holds the password of every site in the "
                             "clear; keep it where only you can read it and delete it once it has served\n";
            }
            if (!to_file) {
                std::cout << exported.csv;
                return;
            }
            replace_file_atomically(*output, exported.csv);
            if (options->json) {
                print_json({{"file", *output}, {"sites", account.records.size()}, {"passwords", *with_passwords}});
            } else {
                std::cout << account.records.size() << " sites of account " << options->access.id << " written to "
                          << *output << "\n";
            }
        });
    });
}

}  // namespace

void add_view_commands(CLI::App& store) {
    add_list(store);
    add_search(store);
    add_show(store);
    add_export(store);
}

}  // namespace gridkey::tool
