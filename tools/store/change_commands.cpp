/*
 * Registers five store subcommands with CLI11: edit-site, rotate, remove-site, import and
 * change-cells. Each keeps its option values in shared_ptr objects captured by its callback,
 * because the parser fills them after the add function has returned. Each callback runs its work
 * through run_store_command, reads the account's cells with ask_account_cells, calls the store
 * operation, then prints JSON when options->json is set and text otherwise. The cells are read
 * before any other secret, which fixes the order of lines a script must feed on standard input.
 */
#include "tools/store/change_commands.h"

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/terminal.h"
#include "platform/utf8_path.h"
#include "tools/store/change_cells.h"
#include "tools/store/command_kit.h"
#include "tools/store/csv.h"
#include "tools/store/import.h"
#include "tools/store/site.h"
#include "tools/store/site_edit.h"
#include "tools/store/site_view.h"

namespace gridkey::tool {
namespace {

// A changed site: the summary (and the password when asked for) as JSON, or
// `what` and the site's members as text.
void show_changed(const AccountOptions& options, const ChangedSite& changed, const std::string& what,
                  bool with_password) {
    // The password is passed on only when asked for; otherwise neither site_details nor the JSON
    // summary receives it.
    const std::optional<std::string> password = with_password ? std::optional(changed.password) : std::nullopt;
    // In JSON mode neither `what` nor extensionVer is printed, only the summary and, when asked
    // for, the password.
    if (options.json) {
        Json shown = site_summary(changed.record);
        if (password) shown["password"] = *password;
        print_json(shown);
        return;
    }
    std::cout << what << " (extensionVer " << changed.extension_ver << ")\n" << site_details(changed.record, password);
}

std::string site_uid(const Json& record) { return printable(member(record, "uid").get<std::string>()); }

// Builds a SiteEdit holding only the members given on the command line and passes it to edit_site
// together with the cells and uid.
void add_edit_site(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto uid = std::make_shared<std::string>();
    auto edit = std::make_shared<SiteEdit>();
    // Index i of texts pairs with text_options[i] here and with targets[i] in the callback, so the
    // three arrays must keep the same order.
    auto texts = std::make_shared<std::array<std::string, 5>>();  // url, email, phone, username, pass
    auto complexity = std::make_shared<std::int64_t>(0);
    auto length = std::make_shared<std::uint64_t>(0);
    auto choose_password = std::make_shared<bool>(false);
    CLI::App* command = store.add_subcommand(
        "edit-site", "Change what is given of one site and nothing else; a change of its password keeps the "
                     "previous settings in its ...Old members");
    add_account_options(*command, *options);
    command->add_option("UID", *uid, "The site's uid (from list or search)")->required();
    std::array<CLI::Option*, 5> text_options = {
        command->add_option("--url", (*texts)[0], "New address of the site"),
        command->add_option("--email", (*texts)[1], "New e-mail address of the login"),
        command->add_option("--phone", (*texts)[2], "New phone number of the login"),
        command->add_option("--username", (*texts)[3], "New user name of the login"),
        command->add_option("--pass", (*texts)[4], "New mask text over the derived password (\"0\": none)"),
    };
    CLI::Option* complexity_option =
        command->add_option("--complexity", *complexity, "1 hexadecimal, 2 digest of digest, 3 byte characters")
            ->check(CLI::Range(std::int64_t{1}, std::int64_t{3}));
    CLI::Option* length_option = command->add_option("--length", *length, "New password length")
                                     ->check(CLI::Range(std::uint64_t{1}, kMaxLength));
    CLI::Option* choose_option = command->add_flag(
        "--choose-password", *choose_password,
        "Give the site a password of your choosing: asked for twice at the terminal, or read from the line "
        "after the cells on standard input");
    // A chosen password and a new mask text cannot both be given.
    choose_option->excludes(text_options[4]);
    // [=] copies the shared_ptrs and the text_options array of option pointers into the callback,
    // so they are still there when it runs after parsing.
    command->callback([=] {
        run_store_command("edit-site", [&] {
            const std::array<std::optional<std::string>*, 5> targets = {&edit->url, &edit->email, &edit->phone,
                                                                         &edit->username, &edit->pass};
            for (std::size_t i = 0; i < targets.size(); ++i) {
                // count() tells an option given with an empty value from one not given, so only
                // the members given are set and the others stay empty.
                if (text_options[i]->count() > 0) *targets[i] = (*texts)[i];
            }
            if (complexity_option->count() > 0) edit->complexity = *complexity;
            if (length_option->count() > 0) edit->length = *length;
            // Checked before any cells are asked for, so a bad combination fails without
            // prompting.
            check_edit(*edit, *choose_password);

            // The cells come first; a chosen password is the line after them on standard input.
            const std::vector<std::uint64_t> cells = ask_account_cells(*options);
            if (*choose_password) {
                edit->password = read_secret("New password for site " + *uid + ": ", "password", Confirm::twice);
            }
            const ChangedSite changed = edit_site(options->given(), cells, *uid, *edit);
            show_changed(*options, changed, "site " + site_uid(changed.record) + " changed", false);
        });
    });
}

void add_rotate(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto uid = std::make_shared<std::string>();
    auto with_password = std::make_shared<bool>(false);
    CLI::App* command = store.add_subcommand(
        "rotate", "A new password for one site: a fresh salt and no mask (the previous settings go to its ...Old "
                  "members)");
    add_account_options(*command, *options);
    command->add_option("UID", *uid, "The site's uid (from list or search)")->required();
    // rotate is the only command here that can show the new password.
    command->add_flag("--password", *with_password, "Show the new password, as password_gen answers it");
    command->callback([options, uid, with_password] {
        run_store_command("rotate", [&] {
            const ChangedSite changed = rotate_site(options->given(), ask_account_cells(*options), *uid);
            show_changed(*options, changed, "site " + site_uid(changed.record) + " has a new password",
                         *with_password);
        });
    });
}

void add_remove_site(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto uid = std::make_shared<std::string>();
    CLI::App* command =
        store.add_subcommand("remove-site", "Remove one site from the list; the others stay as they are, in order");
    add_account_options(*command, *options);
    command->add_option("UID", *uid, "The site's uid (from list or search)")->required();
    command->callback([options, uid] {
        run_store_command("remove-site", [&] {
            const ChangedSite removed = remove_site(options->given(), ask_account_cells(*options), *uid);
            show_changed(*options, removed, "site " + site_uid(removed.record) + " removed", false);
        });
    });
}

// Read in binary so the CSV bytes reach the parser unchanged; bad() after the read catches a
// failure partway through.
std::string read_file(const std::string& path) {
    std::ifstream in(platform::utf8_path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return content;
}

void add_import(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    auto file = std::make_shared<std::string>();
    CLI::App* command = store.add_subcommand(
        "import", "Add one site per row of a CSV export of logins (header line naming url and password; username, "
                  "email, phone when present), each row's password as the site's chosen password");
    add_account_options(*command, *options);
    command->add_option("FILE", *file, "The CSV file")->required();
    command->callback([options, file] {
        run_store_command("import", [&] {
            std::vector<ImportRow> rows;
            // The whole file is read and parsed before the account's cells are asked for; a CSV
            // error stops the import with the file's name added.
            try {
                rows = read_import_rows(read_file(*file));
            } catch (const CsvError& bad) {
                throw std::runtime_error(*file + ": " + bad.what() + "; nothing was imported");
            }
            const ImportResult result = import_sites(options->given(), ask_account_cells(*options), rows);
            // Skipped rows are reported on standard error in JSON mode as well as in text, each
            // with its line number and reason.
            for (const SkippedRow& row : result.not_imported) {
                std::cerr << "gridkey store import: " << *file << ": line " << row.line << " (" << printable(row.url)
                          << "): not imported: " << row.reason << "\n";
            }
            if (!options->json) {
                std::cout << result.imported.size() << " sites imported into account " << options->access.id
                          << " (extensionVer " << result.extension_ver << ")";
                // For 12 rows imported and 2 skipped the line reads "12 sites imported into
                // account ID (extensionVer N); 2 rows not".
                if (!result.not_imported.empty()) std::cout << "; " << result.not_imported.size() << " rows not";
                std::cout << "\n";
                return;
            }
            Json imported = Json::array();
            for (const ImportedSite& site : result.imported) {
                imported.push_back({{"line", site.line}, {"uid", site.uid}, {"url", site.url}});
            }
            Json not_imported = Json::array();
            for (const SkippedRow& row : result.not_imported) {
                not_imported.push_back({{"line", row.line}, {"url", row.url}, {"reason", row.reason}});
            }
            print_json({{"imported", imported}, {"not_imported", not_imported}, {"extension_ver", result.extension_ver}});
        });
    });
}

// At a terminal the new cells are asked for twice; on standard input they
// come twice, one line after the other, and must agree as well.
std::vector<std::uint64_t> new_cells() {
    const std::string prompt = "New cells (positions such as 3,17,42): ";
    // At a terminal ask_cells does the second asking and the comparison itself.
    if (platform::standard_input_is_terminal()) return ask_cells(prompt, Confirm::twice);
    const std::vector<std::uint64_t> first = ask_cells(prompt);
    // Without a terminal the two lines are compared here; for "3,17,42" then "3,17,43" the command
    // stops before change_cells opens the store.
    if (ask_cells(prompt) != first) throw std::runtime_error("the two new cells given differ; nothing was changed");
    return first;
}

void add_change_cells(CLI::App& store) {
    auto options = std::make_shared<AccountOptions>();
    CLI::App* command = store.add_subcommand(
        "change-cells", "Sign in with new cells from now on; every site keeps its password");
    add_account_options(*command, *options);
    command->footer(
        "The current cells, then the new cells twice, are asked for at the terminal without echo, or read from "
        "standard input, one line each. The old cells open nothing afterwards.");
    command->callback([options] {
        run_store_command("change-cells", [&] {
            // The current cells first, then the new ones, in the order the footer gives.
            const std::vector<std::uint64_t> current = ask_account_cells(*options);
            const CellsChanged changed = change_cells(options->given(), current, new_cells());
            // Notes name records left unchanged and go to standard error in both modes.
            for (const std::string& note : changed.notes) std::cerr << "gridkey store change-cells: " << note << "\n";
            if (options->json) {
                print_json({{"account", options->access.id},
                            {"sites", changed.sites},
                            {"extension_ver", changed.extension_ver}});
            } else {
                std::cout << "account " << options->access.id << " signs in with the new cells; " << changed.sites
                          << " site passwords kept (extensionVer " << changed.extension_ver << ")\n";
            }
        });
    });
}

}  // namespace

void add_change_commands(CLI::App& store) {
    add_edit_site(store);
    add_rotate(store);
    add_remove_site(store);
    add_import(store);
    add_change_cells(store);
}

}  // namespace gridkey::tool
