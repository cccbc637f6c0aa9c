// Hybrid encryption of request objects and response texts: RSA-OAEP
// (SHA-256, MGF1-SHA-256, empty label) for a fresh AES-256 key, AES-256-CBC
// with PKCS#7 padding for the text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace gridkey::crypt {

using Bytes = std::vector<std::uint8_t>;

struct SealedMessage {
    Bytes key;      // the AES key, OAEP-encrypted for the recipient
    Bytes iv;       // 16 bytes, in the clear
    Bytes message;  // the text under AES-256-CBC
};

// Seals `text` for the RSA key in the PEM "PUBLIC KEY" text `public_key_text`.
// Failures abandon the request ("failed to parse PEM", "failed to encrypt").
SealedMessage seal_message(std::string_view public_key_text, std::span<const std::uint8_t> text);

// Opens a sealed message with `private_key`. Failures abandon the request
// ("failed to decrypt" for the key bytes).
Bytes open_message(EVP_PKEY* private_key, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                   std::span<const std::uint8_t> message);

}  // namespace gridkey::crypt
