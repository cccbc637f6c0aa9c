// Test-only writer of credential files whose secrets and nonce sources the
// tests choose, over the store's own record sealing. (The end-to-end tests
// write theirs with an independent implementation.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "store/credential_record.h"

namespace gridkey::testing {

inline store::SealedRecord seal_record(std::string_view plain, std::string_view key_source,
                                       std::string_view nonce_source) {
    return store::seal_record(key_source, nonce_source, plain);
}

// A stored site record: `visible` plus its record secret sealed with `inner`.
inline Json stored_record(Json visible, std::string_view secret_text, std::string_view inner,
                          std::string_view nonce_source = "record-iv") {
    const store::SealedRecord sealed = seal_record(secret_text, inner, nonce_source);
    visible["encrypted"] = {{"ciphertext", sealed.ciphertext_hex},
                            {"iv", std::string(nonce_source)},
                            {"tag", sealed.tag_hex},
                            {"len", std::to_string(sealed.length)}};
    return visible;
}

struct CredentialFiles {
    Json profile;      // iv, tag, len (plus whatever the caller adds)
    Json credentials;  // data
};

inline CredentialFiles seal_site_list(const Json& site_list, std::string_view outer,
                                      std::string_view nonce_source = "list-iv") {
    const store::SealedRecord sealed = seal_record(json_text(site_list), outer, nonce_source);
    CredentialFiles files;
    files.profile = {{"iv", std::string(nonce_source)}, {"tag", sealed.tag_hex}, {"len", std::uint64_t{sealed.length}}};
    files.credentials = {{"data", sealed.ciphertext_hex}};
    return files;
}

}  // namespace gridkey::testing
