/*
 * Applies one change to one site of an account's list. Edits and rotations go through change_site,
 * which takes the store's lock, opens the account and lets a callback rewrite the record in place.
 * When the current password settings moved, change_site copies the earlier ones into the ...Old
 * members, then saves the list. Removal takes the same lock, opens the account and saves the list
 * itself, without a callback. Every check that can throw runs before save_site_list, so a failure
 * writes nothing.
 */
#include "tools/store/site_edit.h"

#include <stdexcept>

#include "common/utf8.h"
#include "platform/file_lock.h"
#include "tools/store/password_fit.h"
#include "tools/store/root.h"
#include "tools/store/site.h"

namespace gridkey::tool {
namespace {

// Only the four members that make the current password count; url, email, phone or username may
// differ without this being a password change.
bool same_password_settings(const Json& a, const Json& b) {
    for (const char* name : {kCurrentPassword.length, kCurrentPassword.complexity, kCurrentPassword.pass,
                             kCurrentPassword.salt}) {
        if (member(a, name) != member(b, name)) return false;
    }
    return true;
}

// Throws where site_password_of gives nullopt; since this runs before the save, settings that give
// no password are never written.
std::string password_now(const Json& record, const std::string& hash_two) {
    const std::optional<std::string> password = site_password_of(record, kCurrentPassword, hash_two);
    if (!password) throw std::runtime_error("these settings give the site no password; nothing was changed");
    return *password;
}

// Opens the account, lets `change` rewrite the site's record, and saves the
// list with the site in its place.
template <typename Change>
ChangedSite change_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                        const StepHook& before_step, Change change) {
    require_store(access.root);
    const platform::FileLock lock = lock_store(access.root);
    OpenedAccount account = open_account(access, cells);
    // record refers into account.records, so the callback edits the very list that is saved.
    // before must be a full copy taken first, because the callback rewrites record.
    Json& record = account.records[site_position(account, uid)];
    const Json before = record;
    change(record, account.secrets.hash_two);
    // E.g. changing only the email leaves the ...Old members as they were, while a new complexity
    // copies the previous complexity, length, mask and salt into them.
    if (!same_password_settings(record, before)) keep_as_previous(record, before);
    ChangedSite changed{record, password_now(record, account.secrets.hash_two), 0};
    changed.extension_ver = save_site_list(account, account.records, before_step);
    return changed;
}

}  // namespace

void check_edit(const SiteEdit& edit, bool password_to_come) {
    // A password still to be read counts as given, both for the nothing-to-change test and for the
    // clash with --pass below.
    const bool password = edit.password || password_to_come;
    if (!edit.url && !edit.email && !edit.phone && !edit.username && !edit.complexity && !edit.length && !edit.pass &&
        !password) {
        throw std::runtime_error("nothing to change: give --url, --email, --phone, --username, --complexity, "
                                 "--length, --pass or --choose-password");
    }
    for (const auto* text : {&edit.url, &edit.email, &edit.phone, &edit.username, &edit.pass, &edit.password}) {
        if (*text && !is_valid_utf8(**text)) throw std::runtime_error("site texts must be UTF-8");
    }
    if (edit.url && edit.url->empty()) throw std::runtime_error("--url must not be empty");
    if (edit.complexity && (*edit.complexity < 1 || *edit.complexity > 3)) {
        throw std::runtime_error("--complexity must be 1, 2 or 3");
    }
    if (edit.length && (*edit.length < 1 || *edit.length > kMaxLength)) {
        throw std::runtime_error("--length must be from 1 to " + std::to_string(kMaxLength));
    }
    // Both would set the pass member, so only one of them may be given.
    if (edit.pass && password) throw std::runtime_error("--pass and a chosen password exclude each other");
    if (edit.password && edit.password->empty()) throw std::runtime_error("the chosen password is empty");
}

ChangedSite edit_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                      const SiteEdit& edit, const StepHook& before_step) {
    check_edit(edit);
    // The lambda holds edit by reference; change_site runs it before this call returns.
    return change_site(access, cells, uid, before_step, [&edit](Json& record, const std::string& hash_two) {
        if (edit.url) record["url"] = *edit.url;
        if (edit.email) record["email"] = *edit.email;
        if (edit.phone) record["phone"] = *edit.phone;
        if (edit.username) record["username"] = *edit.username;
        if (edit.complexity) record[kCurrentPassword.complexity] = *edit.complexity;
        if (edit.length) record[kCurrentPassword.length] = *edit.length;
        if (edit.pass) record[kCurrentPassword.pass] = *edit.pass;
        // The length choice is made from the edit, not from the record, so a length given in the
        // same edit has already been written above and is held fixed.
        if (edit.password) {
            // A length given with the password is kept; otherwise it grows as needed.
            fit_password(record, kCurrentPassword, *edit.password, hash_two,
                         edit.length ? Length::fixed : Length::may_grow);
        }
    });
}

ChangedSite rotate_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                        const StepHook& before_step) {
    return change_site(access, cells, uid, before_step, [](Json& record, const std::string&) {
        // A fresh salt always differs from the stored one, so every rotation moves the previous
        // password into the ...Old members. Mask "0" makes the new password the plain derived one.
        record[kCurrentPassword.salt] = fresh_site_salt();
        record[kCurrentPassword.pass] = "0";
    });
}

ChangedSite remove_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                        const StepHook& before_step) {
    require_store(access.root);
    const platform::FileLock lock = lock_store(access.root);
    OpenedAccount account = open_account(access, cells);
    const std::size_t position = site_position(account, uid);
    // The record is copied before erase, because the reply reports the removed site; its password
    // is left empty.
    ChangedSite removed{account.records[position], "", 0};
    account.records.erase(position);
    removed.extension_ver = save_site_list(account, account.records, before_step);
    return removed;
}

}  // namespace gridkey::tool
