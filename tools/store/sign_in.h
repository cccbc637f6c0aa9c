// What the provisioning tool needs from the service's sign-in side, in one
// place: the secrets of a cell list, the derived password of a site and the
// hardware key's lookup. Everything is computed by the service's own
// derivation code, so the tool writes exactly what a sign-in will read.
// Blocking; one thread at a time. Failures throw std::runtime_error (or
// Abandoned, a kind of it, from the service's readers).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace gridkey::tool {

struct StoreSecrets {
    std::string hash_one;    // inner key source
    std::string hash_two;    // site-password secret
    std::string hash_three;  // outer key source
};

// The three session secrets of `cell_list` (the picked cell strings, then the
// hardware key text if the account has one) under `profile`'s masks and salt.
StoreSecrets derive_store_secrets(const std::vector<std::string>& cell_list, const Json& profile);

// The password the service derives for an opened site record.
std::string derived_site_password(const Json& record, const std::string& hash_two);

// The members of a site record that make one of its passwords: the current
// one, or the previous one that a change keeps in the `...Old` members.
struct PasswordMembers {
    const char* length;
    const char* complexity;
    const char* pass;
    const char* salt;
};
inline constexpr PasswordMembers kCurrentPassword{"passLength", "complexity", "pass", "salt"};
inline constexpr PasswordMembers kPreviousPassword{"passLengthOld", "complexityOld", "passOld", "saltOld"};

// The password those members give under `hash_two`, built as password_gen
// builds it; nullopt where the service derives none (password_gen would
// abandon: a salt or mask that is not a string, an unreadable length...).
std::optional<std::string> site_password_of(const Json& record, const PasswordMembers& members,
                                            const std::string& hash_two);

// The key text the service's own lookup finds for the account: "0" when the
// folder profile named `folder` asks for no key, "fail" when it asks for one
// that is not found. With `key_folder`, that folder is searched as the one
// removable drive; without it, the drives the system lists.
std::string look_up_hardware_key(const std::string& account_folder, const std::string& folder,
                                 const std::optional<std::string>& key_folder);

}  // namespace gridkey::tool
