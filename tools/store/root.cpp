#include "tools/store/root.h"

#include <filesystem>
#include <stdexcept>

#include "tools/store/atomic_file.h"
#include "platform/files.h"
#include "common/json.h"
#include "store/paths.h"

namespace gridkey::tool {

bool init_store(const std::string& root) {
    std::filesystem::create_directories(std::filesystem::path(root) / "accounts");
    const std::string index = store::index_path(root);
    if (platform::path_exists(index)) return false;
    replace_file_atomically(index, json_text(Json{{"accounts", Json::array()}}));
    return true;
}

void require_store(const std::string& root) {
    if (!platform::path_exists(store::index_path(root))) {
        throw std::runtime_error("no storage root at " + root + " (run: gridkey store init " + root + ")");
    }
}

bool add_to_index(const std::string& root, const std::string& account_id) {
    const std::string path = store::index_path(root);
    Json index;
    if (!try_parse_json(platform::read_text_file(path, "index.json"), index) || !member(index, "accounts").is_array()) {
        return false;
    }
    for (const Json& listed : index["accounts"]) {
        if (listed == account_id) return true;
    }
    index["accounts"].push_back(account_id);
    replace_file_atomically(path, json_text(index));
    return true;
}

}  // namespace gridkey::tool
