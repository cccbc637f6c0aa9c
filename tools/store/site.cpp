/*
 * Adds one site to an account's list, checking every value before the store is touched. Under the
 * store's lock it opens the account with the cells, appends a fresh record and saves the list
 * through save_site_list. For a chosen password, password_mask turns the record's unmasked
 * password (mask "0") and the chosen one into the mask stored in pass and passOld. The masked
 * record is then derived again and must give the chosen password before anything is written.
 */
#include "tools/store/site.h"

#include <stdexcept>

#include "common/json.h"
#include "common/utf8.h"
#include "tools/store/opened_account.h"
#include "tools/store/password_mask.h"
#include "tools/store/random.h"
#include "tools/store/root.h"
#include "tools/store/sign_in.h"

namespace gridkey::tool {
namespace {

constexpr std::size_t kUidBytes = 16;
constexpr std::size_t kSiteSaltBytes = 16;

// Every rule is checked before require_store or the lock, so bad input throws with no file read.
void check_site(const NewSite& site) {
    check_account_id(site.id);
    check_folder_name(site.folder);
    if (site.complexity < 1 || site.complexity > 3) throw std::runtime_error("--complexity must be 1, 2 or 3");
    // length is optional; only a given value is range-checked (1 to kMaxLength), while add_site
    // supplies the default.
    if (site.length && (*site.length < 1 || *site.length > kMaxLength)) {
        throw std::runtime_error("--length must be from 1 to " + std::to_string(kMaxLength));
    }
    for (const std::string* text : {&site.url, &site.email, &site.phone, &site.username, &site.pass}) {
        if (!is_valid_utf8(*text)) throw std::runtime_error("site texts must be UTF-8");
    }
    if (site.url.empty()) throw std::runtime_error("--url must not be empty");
}

Json new_record(const NewSite& site, std::uint64_t length) {
    const std::string salt = fresh_site_salt();
    // A new site has no earlier password, so its old settings are its current ones.
    return Json{{"uid", fresh_uid()},
                {"url", site.url},
                {"email", site.email},
                {"phone", site.phone},
                {"username", site.username},
                {"passLength", length},
                {"passLengthOld", length},
                {"complexity", site.complexity},
                {"complexityOld", site.complexity},
                {"pass", site.pass},
                {"passOld", site.pass},
                {"salt", salt},
                {"saltOld", salt}};
}

void set_mask(Json& record, const std::string& mask) {
    record["pass"] = mask;
    record["passOld"] = mask;
}

}  // namespace

std::string fresh_uid() { return random_hex(kUidBytes); }

std::string fresh_site_salt() { return random_hex(kSiteSaltBytes); }

void keep_as_previous(Json& record, const Json& before) {
    record[kPreviousPassword.length] = member(before, kCurrentPassword.length);
    record[kPreviousPassword.complexity] = member(before, kCurrentPassword.complexity);
    record[kPreviousPassword.pass] = member(before, kCurrentPassword.pass);
    record[kPreviousPassword.salt] = member(before, kCurrentPassword.salt);
}

AddedSite add_site(const NewSite& site, const StepHook& before_step) {
    check_site(site);
    require_store(site.root);
    // Held from reading the list to writing it back: a second run waits and
    // then reads the list with this run's site in it.
    const platform::FileLock lock = lock_store(site.root);
    OpenedAccount account = open_account({site.root, site.id, site.folder, site.key_folder}, site.cells);

    // With no --length: 20 for a derived password, 128 (kMaxLength) when a password is chosen.
    Json record = new_record(site, site.length.value_or(site.password ? kMaxLength : kDefaultLength));
    if (site.password) {
        // The copy shares uid, salt, length and complexity with record and differs only in its
        // mask "0", so it yields the plain derived password that the mask is computed against.
        Json unmasked = record;
        set_mask(unmasked, "0");
        set_mask(record, password_mask(derived_site_password(unmasked, account.secrets.hash_two), *site.password));
        // The throw comes before save_site_list, so a mask that does not reproduce the password
        // leaves every file unchanged.
        if (derived_site_password(record, account.secrets.hash_two) != *site.password) {
            throw std::runtime_error("the computed mask does not give the chosen password; nothing was changed");
        }
    }
    // The uid is copied out before the record is moved into the list.
    const std::string uid = record["uid"];
    account.records.push_back(std::move(record));
    return {uid, save_site_list(account, account.records, before_step)};
}

}  // namespace gridkey::tool
