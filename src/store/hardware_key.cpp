/*
 * Decides whether a sign-in needs a hardware key and finds that key. look_up_hardware_key checks
 * the folder name, reads the folder profile and takes the account id from the account folder path.
 * Only when the profile's hardware_key is the integer 1 does it list the removable drives and
 * search each drive's key file for the account. The key text it finds is then mapped onto a
 * HardwareKey result.
 */
#include "store/hardware_key.h"

#include "common/abandoned.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/removable_drives.h"
#include "store/format.h"
#include "store/json_file.h"
#include "store/paths.h"

namespace gridkey::store {
namespace {

// Empty fields are kept: "a//b" gives "a", "", "b", and an empty text gives one empty field.
std::vector<std::string_view> split_on_slash(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t slash = text.find('/');
        fields.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return fields;
        text.remove_prefix(slash + 1);
    }
}

// The folder must stay inside the account folder.
void check_folder(std::string_view folder) {
    // The explicit length 3 keeps the NUL in the set of rejected characters.
    if (folder.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
        abandon("sign-in folder is not a plain folder name");
    }
    for (const std::string_view field : split_on_slash(folder)) {
        if (field == "..") abandon("sign-in folder leaves the account folder");
    }
}

bool requires_key(const Json& folder_profile) {
    const Json& flag = member(folder_profile, "hardware_key");
    return flag.is_number_integer() && flag.get<std::int64_t>() == 1;
}

// The key for `account_id` in one key file, or nullopt when it lists none.
std::optional<std::string> key_in_file(const std::string& path, std::string_view account_id) {
    const Json key_file = read_json_file(path, "hardware key file");
    const Json& accounts = member(key_file, "accounts");
    if (!accounts.is_array()) abandon("hardware key file accounts is not an array");
    for (const Json& entry : accounts) {
        const Json& id = member(entry, "id");
        if (id.is_string() && id.get_ref<const std::string&>() == account_id) {
            return require_string(member(entry, "key"), "hardware key");
        }
    }
    return std::nullopt;
}

HardwareKey as_result(std::string key) {
    if (key == "0") return {HardwareKey::Kind::not_required, {}};
    if (key == "fail") return {HardwareKey::Kind::missing, {}};
    return {HardwareKey::Kind::found, std::move(key)};
}

}  // namespace

HardwareKey look_up_hardware_key(std::string_view folder, std::string_view account_folder,
                                 const DriveLister& list_drives) {
    check_folder(folder);
    const std::string profile_text =
        platform::read_text_file(folder_profile_path(account_folder, folder), "folder profile");

    const std::vector<std::string_view> fields = split_on_slash(account_folder);
    if (fields.size() < 3) abandon("account folder has too few fields");
    // For "R/accounts/U/dat/" the fields end "U", "dat", "", so the third from the end is U.
    const std::string_view account_id = fields[fields.size() - 3];

    // The profile is read and the account folder checked before this flag is looked at, so those
    // faults abandon even when no key is required.
    if (!requires_key(parse_json(profile_text, "folder profile"))) return {};

    const auto drives = list_drives();
    if (!drives) abandon("removable drives cannot be listed");
    for (const std::string& drive : *drives) {
        // An empty drive text would leave a bare relative key-file name, so it is skipped.
        if (drive.empty()) continue;
        const std::string path = drive + std::string(kHardwareKeyFileName);
        if (!platform::path_exists(path)) continue;
        // The first file that lists the account decides, even when its key is "0" or "fail"; later
        // drives are not tried.
        if (auto key = key_in_file(path, account_id)) return as_result(std::move(*key));
    }
    return {HardwareKey::Kind::missing, {}};
}

HardwareKey look_up_hardware_key(std::string_view folder, std::string_view account_folder) {
    return look_up_hardware_key(folder, account_folder, platform::removable_drives);
}

}  // namespace gridkey::store
