/*
 * Opens an account's encrypted site list from the cells chosen at sign-in, and writes it back.
 * open_account checks the account, reads the profile, looks up any hardware key, turns the cells
 * into matrix strings to derive the secrets, and decrypts the list into records. Callers edit the
 * records, and save_site_list seals them, reopens the result through the service's reader to check
 * it, and replaces the credentials and profile as one step with extensionVer one higher.
 * open_account takes no lock itself, so writers hold lock_store around both calls.
 */
#include "tools/store/opened_account.h"

#include <limits>
#include <stdexcept>

#include "platform/files.h"
#include "store/credential_reader.h"
#include "store/credential_record.h"
#include "store/credential_writer.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/profile.h"
#include "store/site_list_reader.h"
#include "tools/store/root.h"

namespace gridkey::tool {
namespace {

Json read_matrix(const OpenedAccount& account) {
    return store::read_json_file(store::matrix_path(account.settings, account.grid), "matrix file");
}

// The sealed list opened again with the secrets a sign-in derives, through
// the service's own reader: it must give back exactly what was sealed.
void check_sealed(const store::SealedSiteList& sealed, const StoreSecrets& secrets, const Json& records) {
    // Two layers are checked: the outer record opens with hash_three, and its text is then read as
    // a site list with hash_one.
    const store::OpenedRecord outer = store::open_record(sealed.len, secrets.hash_three,
                                                         sealed.credentials["data"].get_ref<const std::string&>(),
                                                         sealed.iv, sealed.tag);
    // The comparison is made on parsed JSON, so the content must match but not its exact spelling
    // as text.
    if (!outer.ok || parse_json(store::read_site_list(outer.text, secrets.hash_one).text, "site list") != records) {
        throw std::runtime_error("the new site list does not open to the sites written; nothing was changed");
    }
}

}  // namespace

void require_account(const AccountAccess& access) {
    // The ID and the folder are checked as names before any path is built from them.
    check_account_id(access.id);
    check_folder_name(access.folder);
    require_store(access.root);
    if (!platform::path_exists(store::settings_folder(access.root, access.id))) {
        throw std::runtime_error("no account " + access.id + " in " + access.root);
    }
}

OpenedAccount open_account(const AccountAccess& access, const std::vector<std::uint64_t>& cells) {
    require_account(access);
    OpenedAccount account;
    account.access = access;
    account.settings = store::settings_folder(access.root, access.id);
    account.profile = store::read_json_file(store::profile_path(account.settings), "profile.json");
    account.grid = require_unsigned(member(account.profile, "grid"), "the profile's grid");
    account.extension_ver = require_unsigned(member(account.profile, "extensionVer"), "the profile's extensionVer");

    const std::string key = look_up_hardware_key(store::account_folder(access.root, access.id), access.folder,
                                                 access.key_folder);
    // The lookup answers "fail" when a key is needed but not found, and "0" when none is needed;
    // any other text is the key itself.
    if (key == "fail") {
        throw std::runtime_error("account " + access.id + " needs its hardware key: plug in the drive or pass --key-dir");
    }
    if (key != "0") account.key_text = key;

    // Any key text comes after the cell strings, so a wrong key fails in the same way as wrong
    // cells.
    account.secrets = derive_store_secrets(sign_in_cell_list(account, cells), account.profile);
    std::optional<store::SiteList> list =
        store::open_site_list(account.settings, store::account_profile_from(account.profile),
                              account.secrets.hash_three, account.secrets.hash_one);
    if (!list) {
        throw std::runtime_error("these cells (or this hardware key) do not open the site list of account " +
                                 access.id + "; nothing was changed");
    }
    account.list = std::move(*list);
    // A list without `passwords` holds no sites; saving it writes an empty one.
    account.records = account.list.is_array ? parse_json(account.list.text, "site list") : Json::array();
    return account;
}

OpenedAccount open_account_to_read(const AccountAccess& access, const std::vector<std::uint64_t>& cells) {
    require_account(access);
    // The lock lasts only while the account is opened and is released on return, so the result is
    // a snapshot for reading.
    const platform::FileLock lock = lock_store(access.root);
    return open_account(access, cells);
}

std::vector<std::string> sign_in_cell_list(const OpenedAccount& account, const std::vector<std::uint64_t>& cells) {
    if (cells.empty()) throw std::runtime_error("no cell positions given");
    const Json matrix = read_matrix(account);
    const Json& grid = member(matrix, "base64Grid");
    if (!grid.is_array()) throw std::runtime_error("the matrix file has no base64Grid list");
    std::vector<std::string> strings;
    for (const std::uint64_t cell : cells) {
        // Positions index base64Grid directly: with a matrix of 100 entries, cells {3, 17} give
        // the strings at 3 and 17, and any position of 100 or more is refused.
        if (cell >= grid.size() || !grid[cell].is_string()) {
            throw std::runtime_error("cell " + std::to_string(cell) + " is not in the account's matrix");
        }
        // The strings follow the cells in the order given, so the same cells in another order give
        // a different list.
        strings.push_back(grid[cell]);
    }
    if (account.key_text) strings.push_back(*account.key_text);
    return strings;
}

std::uint64_t save_site_list(const OpenedAccount& account, Json profile, const StoreSecrets& secrets,
                             const Json& records, const StepHook& before_step) {
    // Checked before sealing, so a version that cannot grow leaves every file untouched.
    if (account.extension_ver == std::numeric_limits<std::uint64_t>::max()) {
        throw std::runtime_error("extensionVer cannot grow");
    }
    const store::SealedSiteList sealed = store::seal_site_list(records, secrets.hash_three, secrets.hash_one);
    // Sealing and checking both happen before any file is replaced, so a list that does not reopen
    // writes nothing.
    check_sealed(sealed, secrets, records);
    store::set_credential_members(profile, sealed);
    // One higher, so that a signed-in service reloads the list.
    const std::uint64_t version = account.extension_ver + 1;
    profile["extensionVer"] = version;

    // The service opens these two only as a pair: they change together.
    apply_together(account.access.root,
                   {replace_file(store::credentials_path(account.settings), json_text(sealed.credentials)),
                    replace_file(store::profile_path(account.settings), json_text(profile))},
                   before_step);
    return version;
}

std::uint64_t save_site_list(const OpenedAccount& account, const Json& records, const StepHook& before_step) {
    // Saves with the profile and secrets that open_account read; the overload above lets a caller
    // pass other ones.
    return save_site_list(account, account.profile, account.secrets, records, before_step);
}

std::size_t site_position(const OpenedAccount& account, const std::string& uid) {
    // A linear search in which the first record with this uid wins. A missing uid throws rather
    // than returning a position.
    for (std::size_t i = 0; i < account.records.size(); ++i) {
        if (member(account.records[i], "uid") == uid) return i;
    }
    throw std::runtime_error("no site with uid " + uid + " in account " + account.access.id);
}

}  // namespace gridkey::tool
