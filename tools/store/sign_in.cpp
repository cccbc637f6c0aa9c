#include "store/sign_in.h"

#include <stdexcept>

#include "common/files.h"
#include "crypt/credential_file.h"
#include "pass_gen/hardware_key.h"
#include "pass_gen/sign_in.h"
#include "pass_gen/site_password.h"
#include "requests/storage_root.h"
#include "store/key_file.h"

namespace gridkey::tool {
namespace {

// The lookup's rule for one given folder in place of the drive list: a key
// is needed only for the integer 1, and the first entry whose string `id` is
// the account's gives it. The lookup itself only searches the drives the
// system lists, which a provisioning run on another machine cannot use.
std::string key_in_folder(const std::string& account_folder, const std::string& folder, const std::string& account_id,
                          const std::string& key_folder) {
    const Json profile = read_json_file(requests::folder_profile_path(account_folder, folder), "folder profile");
    const Json& flag = member(profile, "hardware_key");
    if (!(flag.is_number_integer() && flag.get<std::int64_t>() == 1)) return "0";
    const std::string path = key_file_path(key_folder);
    if (!path_exists(path)) return "fail";
    const Json key_file = read_json_file(path, "hardware key file");
    const Json& accounts = member(key_file, "accounts");
    if (!accounts.is_array()) throw std::runtime_error(path + ": accounts is not a list");
    for (const Json& entry : accounts) {
        const Json& id = member(entry, "id");
        if (id.is_string() && id == account_id) return require_string(member(entry, "key"), "hardware key");
    }
    return "fail";
}

}  // namespace

StoreSecrets derive_store_secrets(const std::vector<std::string>& cell_list, const Json& profile) {
    const pass_gen::SignInSecrets secrets = pass_gen::derive_sign_in_secrets(cell_list, profile);
    return {secrets.hash_one, secrets.hash_two, secrets.hash_three};
}

std::optional<Json> open_site_records(const std::string& settings_folder, const StoreSecrets& secrets) {
    const crypt::OpenedText opened = crypt::open_credentials(settings_folder, secrets.hash_three, secrets.hash_one);
    if (!opened.ok) return std::nullopt;
    return parse_json(opened.text, "site list");
}

std::string derived_site_password(const Json& record, const std::string& hash_two) {
    // Built as the password command builds it from a stored record.
    const Json parameters{{"salt", member(record, "salt")},
                          {"complexity", json_text(member(record, "complexity"))},
                          {"length", json_text(member(record, "passLength"))},
                          {"pass", member(record, "pass")}};
    return pass_gen::site_password(json_text(parameters), hash_two);
}

std::string look_up_hardware_key(const std::string& account_folder, const std::string& account_id,
                                 const std::string& folder, const std::optional<std::string>& key_folder) {
    if (!key_folder) return pass_gen::hardware_key_lookup(folder, account_folder);
    return key_in_folder(account_folder, folder, account_id, *key_folder);
}

}  // namespace gridkey::tool
