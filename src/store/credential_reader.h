// Opening an account's encrypted site list: the outer record over the whole
// list (credentials.json's `data`, with `iv`, `tag` and `len` from the
// profile) under the outer key source, then every site record's inner record
// under the inner key source (store/site_list_reader.h).
//
// Blocking; safe from any thread. Secrets that do not fit give nullopt;
// every other fault abandons the request (common/abandoned.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/profile.h"
#include "store/site_list.h"

namespace gridkey::store {

// The `data` text of settings + "credentials.json".
struct CredentialData {
    std::string file_text;  // holds `hex` when the file is in the usual form
    std::size_t begin = 0, length = 0;
    std::string_view hex() const { return std::string_view(file_text).substr(begin, length); }
};

// A missing, unreadable or invalid file, or one without a string `data`,
// abandons the request.
CredentialData read_credential_data(std::string_view settings_folder);

// Reads the credential file beside the profile `profile` was read from, and
// opens it. nullopt when the outer record does not open with
// `outer_key_source` (wrong cells, a wrong hardware key, changed masks).
std::optional<SiteList> open_site_list(std::string_view settings_folder, const AccountProfile& profile,
                                       std::string_view outer_key_source, std::string_view inner_key_source);

}  // namespace gridkey::store
