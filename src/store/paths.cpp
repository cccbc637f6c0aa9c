/*
 * Builds every path into the storage root by joining pieces of text, and reads or writes
 * ./path.txt, which names the root. No piece is normalised. Each function appends fixed
 * separators, and file names from format.h, to the text it is given.
 */
#include "store/paths.h"

#include "platform/files.h"
#include "store/format.h"

namespace gridkey::store {
namespace {

std::string join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

}  // namespace

bool path_file_exists() { return platform::path_exists(kPathFileName); }

std::string read_storage_root() { return platform::read_text_file(kPathFileName, "path.txt"); }

void write_storage_root(std::string_view root) { platform::write_whole_file(kPathFileName, root, "path.txt"); }

std::string index_path(std::string_view root) { return join(join(root, "/"), kIndexFileName); }

std::string account_folder(std::string_view root, std::string_view account_id) {
    // For root "R" and id "U" this gives "R/accounts/U/dat/", and settings_folder relies on that
    // trailing slash.
    return join(join(root, "/accounts/"), join(account_id, "/dat/"));
}

std::string settings_folder(std::string_view root, std::string_view account_id) {
    return join(account_folder(root, account_id), "settings/");
}

std::string profile_path(std::string_view settings) { return join(settings, kProfileFileName); }

std::string matrix_path(std::string_view settings, std::uint64_t grid) {
    // A grid of 8 gives settings + "8matrix.json".
    return join(settings, join(std::to_string(grid), kMatrixFileSuffix));
}

std::string credentials_path(std::string_view settings) { return join(settings, kCredentialFileName); }

std::string folder_profile_path(std::string_view account_folder, std::string_view folder) {
    // A "/" is added after account_folder even though it already ends in one.
    return join(join(account_folder, "/"), join(join(folder, "/"), kProfileFileName));
}

bool is_valid_account_id(std::string_view account_id) {
    if (account_id.empty() || account_id == "." || account_id == "..") return false;
    // The length 4 keeps NUL in the set; together with the checks above, this keeps the id to a
    // single folder name under accounts/.
    return account_id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace gridkey::store
