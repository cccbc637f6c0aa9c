// The account profile (settings folder + profile.json), read once into the
// values the service uses. Members are checked where a command uses them,
// not when the file is read: a member that one command needs may be missing
// without harm to another. Blocking; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey::store {

struct AccountProfile {
    // `account`, `config` and `set` are the JSON boolean true and
    // `set_new_pass` the JSON boolean false.
    bool selectable = false;
    std::optional<std::uint64_t> grid;           // nullopt: missing or not an unsigned integer
    std::optional<std::uint64_t> extension_ver;  // likewise
    // The JSON text of the derivation's members ("null" when missing).
    std::string mask_one_text;
    std::string mask_two_text;
    std::string salt_text;  // of `sa`
    // The outer record of the credential file: `iv` and `tag` strings, `len`
    // an unsigned integer; nullopt when missing or of another type.
    std::optional<std::string> credential_iv;
    std::optional<std::string> credential_tag;
    std::optional<std::uint64_t> credential_len;
};

AccountProfile account_profile_from(const Json& profile);

// Reads settings + "profile.json". Missing, unreadable or not JSON abandons
// the request ("Err: profile: ...").
AccountProfile read_account_profile(std::string_view settings_folder);

}  // namespace gridkey::store
