// Sealing of site lists into the two-layer AES-256-GCM form that the
// service's credential opening reads: the writing half of that format.
//
// Key and nonce come from the key digest of a key source and of a nonce
// source (the first 32 and 12 hexadecimal characters, as ASCII bytes); every
// record carries the fixed associated data. The site-record and site-list
// sealers draw a fresh nonce source for every record. Pure functions apart
// from the random generator; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey::tool {

struct SealedRecord {
    std::string ciphertext_hex;  // lower case, two digits per byte
    std::string nonce_source;
    std::string tag_hex;         // 32 digits
    std::uint64_t length = 0;    // plaintext bytes == ciphertext bytes
};

// One record of either layer with the given nonce source.
SealedRecord seal_record(std::string_view key_source, std::string_view nonce_source, std::string_view plaintext);

// A fresh random nonce source: 32 hexadecimal digits.
std::string fresh_nonce_source();

// The stored form of one opened site record (the form the service keeps in
// its session): the eight secret members move into an `encrypted` object
// sealed with the inner key source; every other member is kept. Throws
// std::invalid_argument if a secret member is missing or mistyped.
Json seal_site_record(const Json& opened_record, std::string_view inner_key_source);

struct SealedSiteList {
    Json credentials;  // the whole credentials.json object: {"data": hex}
    std::string iv;    // the profile members of the outer record
    std::string tag;
    std::uint64_t len = 0;
};

// Seals {"passwords": records} in both layers: every record with
// inner_key_source (hash_one), the list with outer_key_source (hash_three).
SealedSiteList seal_site_list(const Json& opened_records, std::string_view outer_key_source,
                              std::string_view inner_key_source);

// Writes iv, tag and len of the outer record into a profile object.
void set_credential_members(Json& profile, const SealedSiteList& sealed);

}  // namespace gridkey::tool
