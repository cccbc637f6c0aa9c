// Sealing site lists into the two-layer form that store/credential_reader.h
// opens: the writing half of the credential file, used by `gridkey store`.
// The record secret holds the fields of store/format.h, the one list both
// halves use. Every record gets a fresh random nonce source.
//
// Safe from any thread. A record the reader would refuse throws
// std::invalid_argument; a failing generator or cipher abandons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey::store {

// A fresh random nonce source: 32 hexadecimal digits.
std::string fresh_nonce_source();

// The stored form of one opened site record (the form a sign-in hands out):
// the eight secret members move into an `encrypted` object sealed with the
// inner key source; every other member is kept. Throws std::invalid_argument
// if a secret member is missing or mistyped.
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

}  // namespace gridkey::store
