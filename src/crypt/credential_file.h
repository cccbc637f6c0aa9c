// Opening the encrypted site list of an account: an outer AES-256-GCM record
// over the whole list and an inner record per site, both with the built-in
// associated data and keys and nonces taken from key digests of texts.
//
// Secrets that do not fit give ok == false ("incorrect"); every other fault
// abandons the request. Pure apart from reading the two files; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sign_in_constants.h"

namespace gridkey::crypt {

struct OpenedText {
    bool ok = false;
    std::string text;  // the opened text, or "incorrect" / zero bytes when !ok
};

// AES key: the first 32 hex characters of the key digest of `key_source`, as
// ASCII bytes. Nonce: the first 12 of the key digest of `nonce_source`.
// A writer of credential files must derive them the same way.
std::array<std::uint8_t, kCredentialKeyChars> record_key(std::string_view key_source);
std::array<std::uint8_t, kCredentialNonceChars> record_nonce(std::string_view nonce_source);

// One GCM record. Hex texts in either case; invalid hex, a ciphertext that is
// not `length` bytes or an opened text that is not UTF-8 abandons. A tag of
// other than 16 bytes never matches. On a failed check the text is `length`
// zero bytes: no plaintext of an unauthenticated record is handed out.
OpenedText open_record(std::uint64_t length, std::string_view key_source, std::string_view ciphertext_hex,
                       std::string_view nonce_source, std::string_view tag_hex);

// Reads `settings_folder` + "profile.json" (iv, tag, len) and + "credentials.json"
// (data), opens the list with `outer_key_source` and every site record with
// `inner_key_source`. Returns the JSON text of the opened `passwords` ("null"
// without one), or {false, "incorrect"} when the outer record does not open.
OpenedText open_credentials(const std::string& settings_folder, std::string_view outer_key_source,
                            std::string_view inner_key_source);

}  // namespace gridkey::crypt
