// Test-only writer of credential records: the opening run in reverse, so the
// tests can build stores whose secrets they choose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "common/hex.h"
#include "common/json.h"
#include "common/sign_in_constants.h"
#include "crypt/credential_file.h"

namespace gridkey::testing {

struct SealedRecord {
    std::string ciphertext_hex;
    std::string tag_hex;
    std::size_t length = 0;
};

inline SealedRecord seal_record(std::string_view plain, std::string_view key_source, std::string_view nonce_source) {
    const auto key = crypt::record_key(key_source);
    const auto nonce = crypt::record_nonce(nonce_source);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(context, EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr);
    int written = 0;
    EVP_EncryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(kCredentialAssociatedData.data()),
                      static_cast<int>(kCredentialAssociatedData.size()));
    std::vector<std::uint8_t> cipher(plain.size() + 16);
    EVP_EncryptUpdate(context, cipher.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    int final_written = 0;
    EVP_EncryptFinal_ex(context, cipher.data() + written, &final_written);
    cipher.resize(static_cast<std::size_t>(written + final_written));
    std::vector<std::uint8_t> tag(16);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(context);
    return {to_hex(cipher), to_hex(tag), plain.size()};
}

// A stored site record: `visible` plus its record secret sealed with `inner`.
inline Json stored_record(Json visible, std::string_view secret_text, std::string_view inner,
                          std::string_view nonce_source = "record-iv") {
    const SealedRecord sealed = seal_record(secret_text, inner, nonce_source);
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
    const SealedRecord sealed = seal_record(json_text(site_list), outer, nonce_source);
    CredentialFiles files;
    files.profile = {{"iv", std::string(nonce_source)}, {"tag", sealed.tag_hex}, {"len", std::uint64_t{sealed.length}}};
    files.credentials = {{"data", sealed.ciphertext_hex}};
    return files;
}

}  // namespace gridkey::testing
