/*
 * Changes the cells an account signs in with while keeping each site's password, by refitting
 * every record's masks under the new secret hash_two. The store lock is taken before the account
 * is opened and lives until the function returns, after save_site_list has replaced the files.
 * Nothing is saved until every record has been refitted, so a failure inside the loop leaves the
 * files as they were.
 */
#include "tools/store/change_cells.h"

#include <optional>
#include <stdexcept>

#include "platform/file_lock.h"
#include "tools/store/account.h"
#include "tools/store/password_fit.h"
#include "tools/store/root.h"
#include "tools/store/site_view.h"

namespace gridkey::tool {
namespace {

// uid and url appear as plain text when they are strings, else as their JSON text, so a record
// with a numeric uid still gets a readable name.
std::string site_name(const Json& record) {
    const Json& uid = member(record, "uid");
    const Json& url = member(record, "url");
    return "site " + printable(uid.is_string() ? uid.get<std::string>() : json_text(uid)) + " (" +
           printable(url.is_string() ? url.get<std::string>() : json_text(url)) + ")";
}

// Re-expresses the password that `members` give under `old_two` so that they
// give it under `new_two`. False when they gave none: they are left as they are.
bool keep_password(Json& record, const PasswordMembers& members, const std::string& old_two,
                   const std::string& new_two) {
    // A record with no password derived under the old secret has nothing to refit.
    const std::optional<std::string> password = site_password_of(record, members, old_two);
    if (!password) return false;
    fit_password(record, members, *password, new_two);
    return true;
}

}  // namespace

CellsChanged change_cells(const AccountAccess& access, const std::vector<std::uint64_t>& current_cells,
                          const std::vector<std::uint64_t>& new_cells, const StepHook& before_step) {
    require_store(access.root);
    const platform::FileLock lock = lock_store(access.root);
    OpenedAccount account = open_account(access, current_cells);
    // Checked only now because the grid size comes from the opened account.
    check_cells(new_cells, account.grid);

    // A changed copy of the profile; account.profile keeps the old masks and salt.
    const Json profile = with_fresh_sign_in_values(account.profile);
    const StoreSecrets secrets = derive_store_secrets(sign_in_cell_list(account, new_cells), profile);
    const std::string& old_two = account.secrets.hash_two;
    CellsChanged changed;
    for (Json& record : account.records) {
        const std::string name = site_name(record);
        try {
            if (keep_password(record, kCurrentPassword, old_two, secrets.hash_two)) {
                ++changed.sites;
            } else {
                changed.notes.push_back(name + " has no password the service derives; left as it was");
            }
            // The previous password in the ...Old members is refitted too; a record without one
            // gives no note.
            keep_password(record, kPreviousPassword, old_two, secrets.hash_two);
        } catch (const std::runtime_error& failure) {
            // No file has been written yet, so the whole change stops here.
            throw std::runtime_error(name + ": " + failure.what() + "; nothing was changed");
        }
    }
    changed.extension_ver = save_site_list(account, profile, secrets, account.records, before_step);
    return changed;
}

}  // namespace gridkey::tool
