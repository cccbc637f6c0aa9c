#include "store/sign_in.h"

#include <stdexcept>

#include "common/files.h"
#include "crypt/credential_file.h"
#include "pass_gen/hardware_key.h"
#include "pass_gen/sign_in.h"
#include "pass_gen/site_password.h"
#include "requests/site_commands.h"
#include "requests/storage_root.h"
#include "store/key_file.h"

namespace gridkey::tool {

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
    return pass_gen::site_password(requests::site_derivation_parameters(record), hash_two);
}

std::string look_up_hardware_key(const std::string& account_folder, const std::string& folder,
                                 const std::optional<std::string>& key_folder) {
    if (!key_folder) return pass_gen::hardware_key_lookup(folder, account_folder);
    // The folder the user named stands in for the system's removable drives.
    std::string drive = *key_folder;
    if (drive.empty() || drive.back() != '/') drive += '/';
    return pass_gen::hardware_key_lookup(folder, account_folder, [&drive] {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{drive});
    });
}

}  // namespace gridkey::tool
