/*
 * Derives each record's AES-GCM key and nonce from a source text, then opens or seals one record
 * of the credential file. open_record builds a GcmOpener and passes to open_record_with, which
 * decodes the hex ciphertext and tag, checks the length, opens under the built-in associated data
 * and checks that the text is UTF-8. seal_record does the reverse and returns every piece as text.
 */
#include "store/credential_record.h"

#include <algorithm>
#include <vector>

#include "common/abandoned.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "crypt/digest.h"
#include "store/format.h"

namespace gridkey::store {
namespace {

// The key and nonce are filled with one ASCII character per byte, so each character count must
// equal the cipher's byte size.
static_assert(kRecordKeyChars == crypt::kGcmKeyBytes && kRecordNonceChars == crypt::kGcmNonceBytes);

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The leading hexadecimal characters of the key digest of `source`, as ASCII.
template <std::size_t Chars>
std::array<std::uint8_t, Chars> digest_characters(std::string_view source) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const crypt::KeyDigestBytes digest = crypt::key_digest_bytes({source});
    std::array<std::uint8_t, Chars> out{};
    for (std::size_t i = 0; i < Chars; ++i) {
        const std::uint8_t byte = digest[i / 2];
        // An even i takes the high nibble and an odd i the low one, so each digest byte gives two
        // characters; e.g. a digest byte 0x3f gives '3' then 'f'.
        out[i] = static_cast<std::uint8_t>(kDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0f]);
    }
    return out;
}

}  // namespace

crypt::GcmKey record_key(std::string_view key_source) { return digest_characters<kRecordKeyChars>(key_source); }

crypt::GcmNonce record_nonce(std::string_view nonce_source) {
    return digest_characters<kRecordNonceChars>(nonce_source);
}

OpenedRecord open_record_with(crypt::GcmOpener& opener, std::vector<std::uint8_t>& ciphertext, std::uint64_t length,
                              std::string_view ciphertext_hex, std::string_view nonce_source,
                              std::string_view tag_hex) {
    std::vector<std::uint8_t> tag;
    if (!decode_hex(ciphertext_hex, ciphertext)) abandon("encrypted data is not hexadecimal");
    if (!decode_hex(tag_hex, tag)) abandon("authentication tag is not hexadecimal");
    // Compared on the decoded byte count, so bad hex abandons before any length mismatch is
    // reported.
    if (ciphertext.size() != length) abandon("encrypted data length does not match");

    OpenedRecord opened;
    // A tag that does not match only leaves ok false; it is not abandoned.
    opened.ok = opener.open(record_nonce(nonce_source), as_bytes(kCredentialAssociatedData), ciphertext, tag,
                            opened.text);
    // This check runs whether or not the tag matched.
    if (!is_valid_utf8(opened.text)) abandon("opened record is not UTF-8");
    return opened;
}

OpenedRecord open_record(std::uint64_t length, std::string_view key_source, std::string_view ciphertext_hex,
                         std::string_view nonce_source, std::string_view tag_hex) {
    crypt::GcmOpener opener(record_key(key_source));
    std::vector<std::uint8_t> ciphertext;
    return open_record_with(opener, ciphertext, length, ciphertext_hex, nonce_source, tag_hex);
}

SealedRecord seal_record(std::string_view key_source, std::string_view nonce_source, std::string_view plaintext) {
    const crypt::GcmSealed sealed = crypt::gcm_seal(record_key(key_source), record_nonce(nonce_source),
                                                    as_bytes(kCredentialAssociatedData), as_bytes(plaintext));
    // The nonce source is returned verbatim because the reader derives the nonce from it again;
    // length is the plaintext size, which GCM keeps equal to the ciphertext size.
    return {to_hex(sealed.ciphertext), std::string(nonce_source), to_hex(sealed.tag), plaintext.size()};
}

}  // namespace gridkey::store
