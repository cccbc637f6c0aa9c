/*
 * Creates and locks the storage root and builds updated index.json text. lock_store must come
 * before any change so that settling an interrupted change runs under the lock; index_with_account
 * only computes text for the caller to write.
 */
#include "tools/store/root.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "common/json.h"
#include "store/paths.h"
#include "tools/store/atomic_file.h"
#include "tools/store/transaction.h"

namespace gridkey::tool {

bool init_store(const std::string& root) {
    std::filesystem::create_directories(platform::utf8_path(root) / "accounts");
    // Made here, so that later commands that are refused leave the store
    // exactly as they found it.
    platform::lock_file(root + "/" + kStoreLockName);
    const std::string index = store::index_path(root);
    // An existing index, even one not in this tool's form, is left untouched.
    if (platform::path_exists(index)) return false;
    replace_file_atomically(index, json_text(Json{{"accounts", Json::array()}}));
    return true;
}

void require_store(const std::string& root) {
    if (!platform::path_exists(store::index_path(root))) {
        throw std::runtime_error("no storage root at " + root + " (run: gridkey store init " + root + ")");
    }
}

platform::FileLock lock_store(const std::string& root) {
    platform::FileLock lock = platform::lock_file(root + "/" + kStoreLockName);
    // Settling runs only once the lock is held, so no other run can be mid-change while the
    // leftover one is finished.
    if (const auto settled = finish_interrupted_change(root)) std::cerr << "gridkey store: " << *settled << "\n";
    return lock;
}

IndexUpdate index_with_account(const std::string& root, const std::string& account_id) {
    Json index;
    if (!try_parse_json(platform::read_text_file(store::index_path(root), "index.json"), index) ||
        !member(index, "accounts").is_array()) {
        // Unparseable text or a missing accounts array is reported, not rewritten.
        return {IndexListing::not_ours, {}};
    }
    for (const Json& listed : index["accounts"]) {
        // JSON equality: only a string equal to the ID matches, so an ID already listed is never
        // added twice.
        if (listed == account_id) return {IndexListing::listed_already, {}};
    }
    index["accounts"].push_back(account_id);
    return {IndexListing::added, json_text(index)};
}

}  // namespace gridkey::tool
