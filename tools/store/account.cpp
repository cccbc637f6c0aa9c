#include "tools/store/account.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/store/atomic_file.h"
#include "platform/files.h"
#include "common/json.h"
#include "pass_gen/parameters.h"
#include "store/paths.h"
#include "tools/store/key_file.h"
#include "tools/store/random.h"
#include "tools/store/root.h"
#include "tools/store/sign_in.h"
#include "store/credential_writer.h"

namespace gridkey::tool {
namespace {

// The masks are stored as strings of digits; the service reads a number and
// a string of the same digits alike.
constexpr std::size_t kMaskBits = 256;
constexpr std::size_t kProfileSaltBytes = 16;

Json random_matrix(std::uint64_t grid, std::size_t cell_bytes) {
    Json cells = Json::array();
    for (std::uint64_t i = 0; i < grid * grid; ++i) cells.push_back(random_base64(cell_bytes));
    return Json{{"base64Grid", std::move(cells)}};
}

Json new_profile(std::uint64_t grid) {
    return Json{{"account", true},
                {"config", true},
                {"set", true},
                {"set_new_pass", false},
                {"grid", grid},
                {"extensionVer", std::uint64_t{1}},
                {"mask_one", random_decimal(kMaskBits)},
                {"mask_two", random_decimal(kMaskBits)},
                {"sa", random_hex(kProfileSaltBytes)}};
}

std::string make_temporary_folder(const std::string& accounts, const std::string& id) {
    std::string folder = accounts + "/." + id + ".new-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder in " + accounts + ": " + std::strerror(errno));
    }
    return folder;
}

}  // namespace

void check_cells(const std::vector<std::uint64_t>& cells, std::uint64_t grid) {
    if (cells.empty()) throw std::runtime_error("--cells needs at least one cell position");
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

bool add_account(const NewAccount& account) {
    if (!store::is_valid_account_id(account.id)) {
        throw std::runtime_error("not a valid account ID (not empty, \".\" or \"..\"; no / \\ or :)");
    }
    if (account.grid < 1 || account.grid > kMaxGrid) {
        throw std::runtime_error("--grid must be from 1 to " + std::to_string(kMaxGrid));
    }
    check_cells(account.cells, account.grid);
    check_folder_name(account.folder);
    require_store(account.root);
    if (account.key_drive && !std::filesystem::is_directory(*account.key_drive)) {
        throw std::runtime_error("--hardware-key: " + *account.key_drive + " is not a folder");
    }
    const std::string accounts = account.root + "/accounts";
    const std::string final_folder = accounts + "/" + account.id;
    if (platform::path_exists(final_folder)) throw std::runtime_error("account " + account.id + " exists already");

    const Json matrix = random_matrix(account.grid, account.cell_bytes);
    Json profile = new_profile(account.grid);
    std::vector<std::string> cell_list;
    for (const std::uint64_t cell : account.cells) cell_list.push_back(matrix["base64Grid"][cell]);
    std::optional<KeyFileUpdate> key_file;
    if (account.key_drive) {
        key_file = prepare_key_file(*account.key_drive, account.id);
        cell_list.push_back(key_file->key_text);
    }

    const StoreSecrets secrets = derive_store_secrets(cell_list, profile);
    const store::SealedSiteList sealed = store::seal_site_list(Json::array(), secrets.hash_three, secrets.hash_one);
    store::set_credential_members(profile, sealed);

    // Everything is written into a hidden sibling folder first and renamed
    // into place last, so the account never exists half-made.
    const std::string temporary = make_temporary_folder(accounts, account.id);
    try {
        const std::string temporary_id = std::filesystem::path(temporary).filename().string();
        const std::string account_folder = store::account_folder(account.root, temporary_id);
        const std::string settings = store::settings_folder(account.root, temporary_id);
        std::filesystem::create_directories(settings);
        std::filesystem::create_directories(account_folder + account.folder);
        replace_file_atomically(store::matrix_path(settings, account.grid), json_text(matrix));
        replace_file_atomically(store::profile_path(settings), json_text(profile));
        replace_file_atomically(store::credentials_path(settings), json_text(sealed.credentials));
        replace_file_atomically(store::folder_profile_path(account_folder, account.folder),
                                json_text(Json{{"hardware_key", key_file ? 1 : 0}}));
        if (key_file) replace_file_atomically(key_file->path, key_file->content);
        std::filesystem::rename(temporary, final_folder);
        flush_folder(accounts);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
        throw;
    }
    return add_to_index(account.root, account.id);
}

}  // namespace gridkey::tool
