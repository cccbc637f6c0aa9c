/*
 * Bridges the store tool to the shared password code: it reads an account profile's masks and salt
 * to derive the sign-in hashes from a cell list, computes site passwords from JSON site records,
 * and turns the hardware-key lookup into the text a sign-in uses. Faults from the shared code
 * become std::runtime_error carrying the shared description, except in site_password_of, which
 * answers them with nullopt.
 */
#include "tools/store/sign_in.h"

#include <stdexcept>
#include <variant>

#include "pass_gen/sign_in.h"
#include "pass_gen/site_password.h"
#include "store/hardware_key.h"
#include "store/profile.h"

namespace gridkey::tool {
namespace {

[[noreturn]] void refuse(pass_gen::Fault fault) { throw std::runtime_error(std::string(pass_gen::describe(fault))); }

// Throws rather than converting, so a number or null in a text member is refused instead of being
// read as its JSON text.
const std::string& string_member(const Json& record, const char* name) {
    const Json& value = member(record, name);
    if (!value.is_string()) throw std::runtime_error(std::string("site record member ") + name + " is not a string");
    return value.get_ref<const std::string&>();
}

}  // namespace

StoreSecrets derive_store_secrets(const std::vector<std::string>& cell_list, const Json& profile) {
    const store::AccountProfile read = store::account_profile_from(profile);
    // The views point into cell_list and are used only during the derivation call.
    const std::vector<std::string_view> cells(cell_list.begin(), cell_list.end());
    auto derived = pass_gen::derive_sign_in_secrets({cells, read.mask_one_text, read.mask_two_text, read.salt_text});
    if (const auto* fault = std::get_if<pass_gen::Fault>(&derived)) refuse(*fault);
    const auto& secrets = std::get<pass_gen::SignInSecrets>(derived);
    return {secrets.hash_one, secrets.hash_two, secrets.hash_three};
}

std::string derived_site_password(const Json& record, const std::string& hash_two) {
    // Complexity and length go on as JSON text, whatever their type; salt and pass must be
    // strings.
    const std::string complexity = json_text(member(record, "complexity"));
    const std::string length = json_text(member(record, "passLength"));
    const pass_gen::SitePasswordInput input{string_member(record, "salt"), complexity, length,
                                            string_member(record, "pass")};
    auto password = pass_gen::site_password(input, hash_two);
    if (const auto* fault = std::get_if<pass_gen::Fault>(&password)) refuse(*fault);
    return std::get<std::string>(std::move(password));
}

std::optional<std::string> site_password_of(const Json& record, const PasswordMembers& members,
                                            const std::string& hash_two) {
    const Json& salt = member(record, members.salt);
    const Json& mask = member(record, members.pass);
    // Unlike derived_site_password, the member names come from the caller and a record that cannot
    // be derived yields nullopt, which fit_password uses to probe settings.
    if (!salt.is_string() || !mask.is_string()) return std::nullopt;
    // The JSON texts of complexity and length, as password_gen passes them on.
    const std::string complexity = json_text(member(record, members.complexity));
    const std::string length = json_text(member(record, members.length));
    auto password = pass_gen::site_password(
        {salt.get_ref<const std::string&>(), complexity, length, mask.get_ref<const std::string&>()}, hash_two);
    if (std::holds_alternative<pass_gen::Fault>(password)) return std::nullopt;
    return std::get<std::string>(std::move(password));
}

std::string look_up_hardware_key(const std::string& account_folder, const std::string& folder,
                                 const std::optional<std::string>& key_folder) {
    store::HardwareKey key;
    if (!key_folder) {
        key = store::look_up_hardware_key(folder, account_folder);
    } else {
        // The folder the user named stands in for the system's removable drives.
        std::string drive = *key_folder;
        // The lookup gets a single drive path ending in a slash; e.g. "keys" becomes "keys/".
        if (drive.empty() || drive.back() != '/') drive += '/';
        key = store::look_up_hardware_key(folder, account_folder, [&drive] {
            return std::optional<std::vector<std::string>>(std::vector<std::string>{drive});
        });
    }
    switch (key.kind) {
        // "0" stands for no key required and "fail" for a required key not found; only a found key
        // returns its own text.
        case store::HardwareKey::Kind::not_required: return "0";
        case store::HardwareKey::Kind::missing: return "fail";
        case store::HardwareKey::Kind::found: break;
    }
    return key.text;
}

}  // namespace gridkey::tool
