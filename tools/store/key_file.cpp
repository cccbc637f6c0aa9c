/*
 * Builds the new content of a drive's key file with a fresh random key for one account. Any
 * existing file is read and changed in memory only; nothing is written back here.
 */
#include "tools/store/key_file.h"

#include <stdexcept>

#include "platform/files.h"
#include "common/json.h"
#include "store/format.h"
#include "tools/store/random.h"

namespace gridkey::tool {

std::string key_file_path(const std::string& drive_folder) {
    std::string path = drive_folder;
    // A slash is added only when missing, so "/media/k" and "/media/k/" give the same path.
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(store::kHardwareKeyFileName);
}

KeyFileUpdate prepare_key_file(const std::string& drive_folder, const std::string& account_id) {
    const std::string path = key_file_path(drive_folder);
    Json file = Json{{"accounts", Json::array()}};
    if (platform::path_exists(path)) {
        // An existing file that does not parse, or that has no accounts array, stops the update,
        // so the other accounts' keys in it are not lost.
        if (!try_parse_json(platform::read_text_file(path, "key file"), file) || !member(file, "accounts").is_array()) {
            throw std::runtime_error(path + " is not a key file of the form {\"accounts\":[...]}; left unchanged");
        }
    }
    // 32 hex digits: never "0" or "fail", which the lookup reads as no key.
    const std::string key_text = random_hex(16);
    bool replaced = false;
    // Only the first entry with this ID gets the new key, which matches a lookup that takes the
    // first match.
    for (Json& entry : file["accounts"]) {
        if (member(entry, "id") == account_id) {
            entry["key"] = key_text;
            replaced = true;
            break;
        }
    }
    if (!replaced) file["accounts"].push_back(Json{{"id", account_id}, {"key", key_text}});
    return {path, json_text(file), key_text};
}

}  // namespace gridkey::tool
