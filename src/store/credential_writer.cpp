/*
 * Turns opened site records back into stored form. seal_site_record moves the eight secret fields,
 * in kSecretFields order, into a JSON array sealed under the inner key source. seal_site_list does
 * this for every record, wraps the result as {"passwords": ...} and seals it under the outer key
 * source. The outer ciphertext goes into the credentials object, and set_credential_members copies
 * its nonce source, tag and length into the profile.
 */
#include "store/credential_writer.h"

#include <limits>
#include <stdexcept>

#include "common/hex.h"
#include "crypt/random.h"
#include "store/credential_record.h"
#include "store/format.h"

namespace gridkey::store {
namespace {

// Sixteen random bytes, hex-encoded, give a 32-character nonce source.
constexpr std::size_t kNonceSourceBytes = 16;

bool is_secret_integer(const Json& value) {
    // Unsigned values above the int64 maximum are refused, which keeps positions 0 to 3 inside the
    // signed range.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

}  // namespace

std::string fresh_nonce_source() { return to_hex(crypt::random_bytes(kNonceSourceBytes)); }

Json seal_site_record(const Json& opened_record, std::string_view inner_key_source) {
    if (!opened_record.is_object()) throw std::invalid_argument("a site record is not a JSON object");
    Json secret = Json::array();
    Json stored = opened_record;
    for (const SecretField& field : kSecretFields) {
        const Json& value = member(opened_record, field.name);
        // Integer fields accept any signed integer or an unsigned one within range; a
        // floating-point number fails here.
        if (field.is_integer ? !is_secret_integer(value) : !value.is_string()) {
            throw std::invalid_argument("site record member " + std::string(field.name) +
                                        " is missing or has the wrong type");
        }
        // Filled in kSecretFields order because the array is read back by position.
        secret.push_back(value);
        stored.erase(std::string(field.name));
    }
    const SealedRecord sealed = seal_record(inner_key_source, fresh_nonce_source(), json_text(secret));
    stored["encrypted"] = Json{{"ciphertext", sealed.ciphertext_hex},
                               {"iv", sealed.nonce_source},
                               {"len", std::to_string(sealed.length)},
                               {"tag", sealed.tag_hex}};
    return stored;
}

SealedSiteList seal_site_list(const Json& opened_records, std::string_view outer_key_source,
                              std::string_view inner_key_source) {
    if (!opened_records.is_array()) throw std::invalid_argument("the site list is not a JSON array");
    Json stored = Json::array();
    for (const Json& record : opened_records) stored.push_back(seal_site_record(record, inner_key_source));
    const Json site_list{{"passwords", std::move(stored)}};
    const SealedRecord outer = seal_record(outer_key_source, fresh_nonce_source(), json_text(site_list));
    return {Json{{"data", outer.ciphertext_hex}}, outer.nonce_source, outer.tag_hex, outer.length};
}

void set_credential_members(Json& profile, const SealedSiteList& sealed) {
    profile["iv"] = sealed.iv;
    profile["tag"] = sealed.tag;
    profile["len"] = sealed.len;
}

}  // namespace gridkey::store
