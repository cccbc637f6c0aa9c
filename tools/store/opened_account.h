// An account's site list opened as a sign-in opens it, and written back as a
// whole: the common ground of every `gridkey store` command that reads or
// changes sites.
//
// Opening reads the profile, the matrix and (when the folder profile asks
// for one) the hardware key, derives the sign-in secrets from the cells and
// opens the list with the service's own reader. Saving seals the new list,
// checks that it opens again to exactly the records given, and replaces
// credentials.json and the profile together (store/transaction.h).
//
// Caller's rules: hold the store's lock (lock_store in store/root.h) from
// opening to saving. One thread. Failures throw std::runtime_error (or
// Abandoned, a kind of it, from the shared readers); a failed save changes
// no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/site_list.h"
#include "tools/store/account.h"
#include "tools/store/sign_in.h"
#include "tools/store/transaction.h"

namespace gridkey::tool {

// Which account, and where its hardware key is looked for.
struct AccountAccess {
    std::string root;
    std::string id;
    std::string folder = kDefaultFolder;    // the folder profile the sign-in names
    std::optional<std::string> key_folder;  // searched instead of the removable drives
};

struct OpenedAccount {
    AccountAccess access;
    std::string settings;  // the settings folder
    Json profile;
    std::uint64_t grid = 0;
    std::uint64_t extension_ver = 0;
    std::optional<std::string> key_text;  // the hardware key's text, when the account has one
    StoreSecrets secrets;
    store::SiteList list;  // as the service holds it after a sign-in
    Json records;          // the same records as JSON: an array, empty when the list has none
};

// Throws unless `access` names a valid account ID and folder name, and the
// store holds that account: worth knowing before the cells are asked for.
void require_account(const AccountAccess& access);

// Throws when the store or the account is missing, the hardware key is
// required and not found, or the cells do not open the list ("...; nothing
// was changed").
OpenedAccount open_account(const AccountAccess& access, const std::vector<std::uint64_t>& cells);

// The same for a command that only reads: takes the store's lock for the
// opening alone, so that no change is met half-made.
OpenedAccount open_account_to_read(const AccountAccess& access, const std::vector<std::uint64_t>& cells);

// The cell strings a sign-in with `cells` derives from: the matrix's cells
// at those positions, then the hardware key's text if the account has one.
std::vector<std::string> sign_in_cell_list(const OpenedAccount& account, const std::vector<std::uint64_t>& cells);

// Seals `records` under `secrets` into `profile` (its iv, tag and len, and
// extensionVer one higher than the account's), checks the sealed list, and
// writes it with the profile in one change. Returns the new extensionVer.
std::uint64_t save_site_list(const OpenedAccount& account, Json profile, const StoreSecrets& secrets,
                             const Json& records, const StepHook& before_step = {});

// The same under the account's own profile and secrets.
std::uint64_t save_site_list(const OpenedAccount& account, const Json& records, const StepHook& before_step = {});

// The position of the first record whose `uid` is `uid` (the one
// password_gen answers for); throws when there is none.
std::size_t site_position(const OpenedAccount& account, const std::string& uid);

}  // namespace gridkey::tool
