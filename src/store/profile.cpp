/*
 * Reads profile.json into an AccountProfile without rejecting any member. Each member's type is
 * tested, and a value of the wrong type becomes false or nullopt. The mask and salt members are
 * instead kept as raw JSON text, and the command that uses them judges them.
 */
#include "store/profile.h"

#include "store/json_file.h"
#include "store/paths.h"

namespace gridkey::store {
namespace {

// Only a JSON boolean counts, so 1, "true" and null are neither true nor false.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }
bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

std::optional<std::uint64_t> unsigned_member(const Json& profile, std::string_view name) {
    const Json& value = member(profile, name);
    // Negative integers, floating-point numbers and numeric strings all give nullopt.
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<std::uint64_t>();
}

std::optional<std::string> string_member(const Json& profile, std::string_view name) {
    const Json& value = member(profile, name);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

AccountProfile account_profile_from(const Json& profile) {
    AccountProfile read;
    // A missing set_new_pass is not false, so a profile without it is not selectable.
    read.selectable = is_true(member(profile, "account")) && is_true(member(profile, "config")) &&
                      is_true(member(profile, "set")) && is_false(member(profile, "set_new_pass"));
    read.grid = unsigned_member(profile, "grid");
    read.extension_ver = unsigned_member(profile, "extensionVer");
    // Stored as JSON text unchecked, so a missing member becomes "null".
    read.mask_one_text = json_text(member(profile, "mask_one"));
    read.mask_two_text = json_text(member(profile, "mask_two"));
    read.salt_text = json_text(member(profile, "sa"));
    read.credential_iv = string_member(profile, "iv");
    read.credential_tag = string_member(profile, "tag");
    read.credential_len = unsigned_member(profile, "len");
    return read;
}

AccountProfile read_account_profile(std::string_view settings_folder) {
    return account_profile_from(read_json_file(profile_path(settings_folder), "profile"));
}

}  // namespace gridkey::store
