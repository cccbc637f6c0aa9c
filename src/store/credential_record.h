// One AES-256-GCM record of the credential file, in either layer: key and
// nonce come from the key digest of a source text, the tag and the
// ciphertext are hexadecimal text, every record carries the built-in
// associated data (store/format.h). Both the service's reader and the
// store tool's writer go through here, so they cannot drift apart.
//
// Safe from any thread. Reading faults abandon the request
// (common/abandoned.h); a record whose tag does not match is no fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/gcm.h"

namespace gridkey::store {

// The first 32 hexadecimal characters of the key digest of `key_source`, as
// ASCII bytes; the nonce likewise from the first 12.
crypt::GcmKey record_key(std::string_view key_source);
crypt::GcmNonce record_nonce(std::string_view nonce_source);

struct OpenedRecord {
    bool ok = false;
    std::string text;  // the plaintext, or `length` zero bytes when !ok
};

// Invalid hexadecimal, a ciphertext that is not `length` bytes, or an opened
// text that is not UTF-8 abandons. A tag of other than 16 bytes never
// matches.
OpenedRecord open_record(std::uint64_t length, std::string_view key_source, std::string_view ciphertext_hex,
                         std::string_view nonce_source, std::string_view tag_hex);

// The same with the key already set up in `opener`, for a run of records
// under one key; `scratch` is a buffer the caller reuses between records.
OpenedRecord open_record_with(crypt::GcmOpener& opener, std::vector<std::uint8_t>& scratch, std::uint64_t length,
                              std::string_view ciphertext_hex, std::string_view nonce_source,
                              std::string_view tag_hex);

struct SealedRecord {
    std::string ciphertext_hex;  // lower case, two digits per byte
    std::string nonce_source;
    std::string tag_hex;         // 32 digits
    std::uint64_t length = 0;    // plaintext bytes == ciphertext bytes
};

SealedRecord seal_record(std::string_view key_source, std::string_view nonce_source, std::string_view plaintext);

}  // namespace gridkey::store
