/*
 * Seals site data in AES-256-GCM through OpenSSL's EVP interface, with seal_record as the single
 * primitive. seal_site_record moves the eight secret members of one record into an `encrypted`
 * object sealed with the inner key source. seal_site_list does this for every record and then
 * seals the whole {"passwords": [...]} text with the outer key source. Each sealing draws its own
 * nonce source. set_credential_members copies the outer record's iv, tag and len into a profile,
 * which belongs with the credentials object returned alongside them.
 */
#include "store/writer.h"

#include <array>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "common/hex.h"
#include "common/sign_in_constants.h"
#include "crypt/credential_file.h"
#include "store/random.h"

namespace gridkey::tool {
namespace {

// The record secret, by position, as the opening reads it back.
constexpr std::array<const char*, 4> kIntegerSecrets = {"passLength", "passLengthOld", "complexity", "complexityOld"};
// Both tables are read by position in seal_site_record: indices 0 to 3 take the integer names and
// 4 to 7 the text names, so the sealed array always has this order of eight.
constexpr std::array<const char*, 4> kTextSecrets = {"pass", "passOld", "salt", "saltOld"};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Every EVP call used here returns 1 on success; any other value throws with the step's name.
void check(int result, const char* step) {
    if (result != 1) throw std::runtime_error(std::string("AES-GCM sealing failed: ") + step);
}

// An unsigned value passes only up to INT64_MAX, so every secret integer fits int64:
// 9223372036854775807 passes, 9223372036854775808 is refused. Signed integers pass; floats and
// strings fail.
bool is_secret_integer(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

}  // namespace

SealedRecord seal_record(std::string_view key_source, std::string_view nonce_source, std::string_view plaintext) {
    // The opener's own derivation of key and nonce, so both sides agree.
    const auto key = crypt::record_key(key_source);
    const auto nonce = crypt::record_nonce(nonce_source);
    const std::string_view aad = kCredentialAssociatedData;

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("AES-GCM sealing failed: no cipher context");
    // The cipher is chosen first and the key and nonce are given only after the IV length is set,
    // because GCM needs that length fixed before the IV arrives.
    check(EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "init");
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr),
          "nonce length");
    check(EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nonce.data(), nullptr), "key");

    // This is checked before the casts to int below, since OpenSSL takes lengths as int.
    if (plaintext.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("AES-GCM sealing failed: record too large");
    }
    int aad_length = 0;
    // The associated data goes in as an update with no output buffer, before any plaintext, as GCM
    // requires.
    check(EVP_EncryptUpdate(ctx.get(), nullptr, &aad_length, reinterpret_cast<const unsigned char*>(aad.data()),
                            static_cast<int>(aad.size())),
          "associated data");
    std::vector<std::uint8_t> ciphertext(plaintext.size());
    int produced = 0;
    // An empty plaintext skips this call; produced stays 0, and the tag alone then covers the
    // associated data.
    if (!plaintext.empty()) {
        check(EVP_EncryptUpdate(ctx.get(), ciphertext.data(), &produced,
                                reinterpret_cast<const unsigned char*>(plaintext.data()),
                                static_cast<int>(plaintext.size())),
              "encrypt");
    }
    // GCM is a stream mode: nothing is held back for the final call.
    unsigned char no_tail[1];
    int tail = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), no_tail, &tail), "final");
    // Requiring tail == 0 and the exact total keeps length equal to the ciphertext byte count,
    // which `len` records.
    if (static_cast<std::size_t>(produced) + static_cast<std::size_t>(tail) != plaintext.size() || tail != 0) {
        throw std::runtime_error("AES-GCM sealing failed: short output");
    }
    std::array<std::uint8_t, kCredentialTagBytes> tag{};
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()), "tag");

    // The nonce source itself is returned, not the derived nonce; the opener derives the nonce
    // from it again.
    return {to_hex(ciphertext), std::string(nonce_source), to_hex(tag), plaintext.size()};
}

std::string fresh_nonce_source() { return random_hex(16); }

Json seal_site_record(const Json& opened_record, std::string_view inner_key_source) {
    if (!opened_record.is_object()) throw std::invalid_argument("a site record is not a JSON object");
    Json secret = Json::array();
    // This starts as a full copy, so every non-secret member survives; each secret is erased from
    // it once copied into the array.
    Json stored = opened_record;
    for (std::size_t i = 0; i < 8; ++i) {
        const bool integer = i < 4;
        const char* name = integer ? kIntegerSecrets[i] : kTextSecrets[i - 4];
        const Json& value = member(opened_record, name);
        if (integer ? !is_secret_integer(value) : !value.is_string()) {
            throw std::invalid_argument(std::string("site record member ") + name +
                                        " is missing or has the wrong type");
        }
        secret.push_back(value);
        stored.erase(name);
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
    // credentials.json keeps only the outer ciphertext; the outer record's nonce source, tag and
    // length travel back separately for the profile.
    const Json site_list{{"passwords", std::move(stored)}};
    const SealedRecord outer = seal_record(outer_key_source, fresh_nonce_source(), json_text(site_list));
    return {Json{{"data", outer.ciphertext_hex}}, outer.nonce_source, outer.tag_hex, outer.length};
}

void set_credential_members(Json& profile, const SealedSiteList& sealed) {
    profile["iv"] = sealed.iv;
    profile["tag"] = sealed.tag;
    profile["len"] = sealed.len;
}

}  // namespace gridkey::tool
