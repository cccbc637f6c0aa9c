/*
 * Provisions a new account in a store and holds the input checks that other store commands reuse.
 * add_account checks every input before taking the store's lock. It then builds the matrix of
 * cells, a profile with fresh masks and salt, and an empty site list sealed under secrets derived
 * from the chosen cells, plus the hardware key's text when one is required. The key file, the
 * complete account folder and the index update all go to one apply_together call. check_cells and
 * with_fresh_sign_in_values are also used by change_cells.
 */
#include "tools/store/account.h"

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "common/json.h"
#include "pass_gen/parameters.h"
#include "store/paths.h"
#include "tools/store/key_file.h"
#include "tools/store/pictures.h"
#include "tools/store/random.h"
#include "tools/store/root.h"
#include "tools/store/sign_in.h"
#include "tools/store/transaction.h"
#include "store/credential_writer.h"

namespace gridkey::tool {
namespace {

// The masks are stored as strings of digits; the service reads a number and
// a string of the same digits alike.
constexpr std::size_t kMaskBits = 256;
// Salt length in bytes; the profile's sa member holds their hex text.
constexpr std::size_t kProfileSaltBytes = 16;

// Gives grid * grid texts, so a cell position p indexes entry p directly; for grid 3 and the
// default 3000 bytes that is 9 Base64 texts of 4000 characters each.
Json random_cells(std::uint64_t grid, std::size_t cell_bytes) {
    Json cells = Json::array();
    for (std::uint64_t i = 0; i < grid * grid; ++i) cells.push_back(random_base64(cell_bytes));
    return cells;
}

// A new account's profile: its flags, its grid size and extensionVer 1, with masks and salt then
// drawn by with_fresh_sign_in_values.
Json new_profile(std::uint64_t grid) {
    return with_fresh_sign_in_values(Json{{"account", true},
                                          {"config", true},
                                          {"set", true},
                                          {"set_new_pass", false},
                                          {"grid", grid},
                                          {"extensionVer", std::uint64_t{1}}});
}

// `path`, a file of the account's folder `account_root`, relative to it.
std::string inside(const std::string& account_root, const std::string& path) {
    // Requires that `path` begins with `account_root` followed by one separator, which the +1
    // skips; for account_root "/s/accounts/a" (13 characters) and path "/s/accounts/a/x.json",
    // substr(14) gives "x.json".
    return path.substr(account_root.size() + 1);
}

}  // namespace

// Positions run from 0 to grid * grid - 1: for grid 4 the cells 0 and 15 pass and 16 throws; the
// same position may be listed more than once.
void check_cells(const std::vector<std::uint64_t>& cells, std::uint64_t grid) {
    if (cells.empty()) throw std::runtime_error("--cells needs at least one cell position");
    // At most kPieceBudget - 1 cells are accepted.
    if (cells.size() >= kPieceBudget) throw std::runtime_error("--cells lists too many cells");
    for (const std::uint64_t cell : cells) {
        if (cell >= grid * grid) {
            throw std::runtime_error("cell " + std::to_string(cell) + " is outside the " + std::to_string(grid) +
                                     "x" + std::to_string(grid) + " grid (positions 0 to " +
                                     std::to_string(grid * grid - 1) + ")");
        }
    }
}

void check_folder_name(const std::string& folder) {
    // The same rule as for account IDs: one plain folder name.
    if (!store::is_valid_account_id(folder)) {
        throw std::runtime_error("--folder must be one folder name (not empty, \".\" or \"..\"; no / \\ or :)");
    }
}

void check_account_id(const std::string& id) {
    if (!store::is_valid_account_id(id)) {
        throw std::runtime_error("not a valid account ID (not empty, \".\" or \"..\"; no / \\ or :)");
    }
}

// The profile is taken by value and only mask_one, mask_two and sa are overwritten, so every other
// member, such as grid and extensionVer, is kept.
Json with_fresh_sign_in_values(Json profile) {
    profile["mask_one"] = random_decimal(kMaskBits);
    profile["mask_two"] = random_decimal(kMaskBits);
    profile["sa"] = random_hex(kProfileSaltBytes);
    return profile;
}

bool add_account(const NewAccount& account, const StepHook& before_step) {
    check_account_id(account.id);
    // With grid at most kMaxGrid, the grid * grid products in check_cells and random_cells stay at
    // most 4096.
    if (account.grid < 1 || account.grid > kMaxGrid) {
        throw std::runtime_error("--grid must be from 1 to " + std::to_string(kMaxGrid));
    }
    check_cells(account.cells, account.grid);
    check_folder_name(account.folder);
    require_store(account.root);
    // Checked, like everything above, before the store is locked or any file is written.
    if (account.key_drive && !std::filesystem::is_directory(platform::utf8_path(*account.key_drive))) {
        throw std::runtime_error("--hardware-key: " + *account.key_drive + " is not a folder");
    }
    // Picture files are read or random bytes drawn while the store lock is not yet held.
    const Json cells = account.pictures ? Json(picture_cells(*account.pictures, account.grid))
                                        : random_cells(account.grid, account.cell_bytes);
    const platform::FileLock store_lock = lock_store(account.root);
    const std::string account_root = account.root + "/accounts/" + account.id;
    // The existence check comes after the lock so that it sees the store as it is while the lock
    // is held.
    if (platform::path_exists(account_root)) throw std::runtime_error("account " + account.id + " exists already");

    const Json matrix = Json{{"base64Grid", cells}};
    Json profile = new_profile(account.grid);
    std::vector<std::string> cell_list;
    // The cell texts in the user's picking order: a position of 5 takes matrix entry 5.
    for (const std::uint64_t cell : account.cells) cell_list.push_back(matrix["base64Grid"][cell]);
    // The drive's key file may be shared by several stores: it is read and
    // written under a lock of its own.
    std::optional<platform::FileLock> drive_lock;
    std::optional<KeyFileUpdate> key_file;
    if (account.key_drive) {
        drive_lock = platform::lock_file(key_file_path(*account.key_drive) + ".lock");
        key_file = prepare_key_file(*account.key_drive, account.id);
        // The hardware key's text goes last, after every cell text.
        cell_list.push_back(key_file->key_text);
    }

    // The secrets depend on the cell texts and on the profile's fresh masks and salt, so the same
    // cells in another account give other secrets.
    const StoreSecrets secrets = derive_store_secrets(cell_list, profile);
    // An empty array sealed under hash_three and hash_one; set_credential_members records the seal
    // in the profile, and sealed.credentials becomes the credentials file.
    const store::SealedSiteList sealed = store::seal_site_list(Json::array(), secrets.hash_three, secrets.hash_one);
    store::set_credential_members(profile, sealed);

    const std::string account_folder = store::account_folder(account.root, account.id);
    const std::string settings = store::settings_folder(account.root, account.id);
    // Paths relative to the account folder, as create_folder takes them; the folder profile
    // records 1 when a hardware key is required and 0 otherwise.
    const std::vector<FileWrite> files = {
        {inside(account_root, store::matrix_path(settings, account.grid)), json_text(matrix)},
        {inside(account_root, store::profile_path(settings)), json_text(profile)},
        {inside(account_root, store::credentials_path(settings)), json_text(sealed.credentials)},
        {inside(account_root, store::folder_profile_path(account_folder, account.folder)),
         json_text(Json{{"hardware_key", key_file ? 1 : 0}})},
    };
    // Computed before any change is applied; its listing tells whether the index gained the
    // account or belongs to other software.
    const IndexUpdate index = index_with_account(account.root, account.id);

    // The key first, so that the account never appears without it; the
    // index last, so that it never lists an account that is not there.
    std::vector<Change> changes;
    if (key_file) changes.push_back(replace_file(key_file->path, key_file->content));
    changes.push_back(create_folder(account_root, files));
    // Only an index that gained the account is rewritten; otherwise the index file stays as it
    // was.
    if (index.listing == IndexListing::added) {
        changes.push_back(replace_file(store::index_path(account.root), index.content));
    }
    apply_together(account.root, changes, before_step);
    // False only when the index is not_ours.
    return index.listing != IndexListing::not_ours;
}

}  // namespace gridkey::tool
