/*
 * Derives one site password from the digest of the session's second secret and the site salt. The
 * result is reshaped by the complexity and cut to the requested length. Unless the mask is "0", it
 * is then XORed with the mask one UTF-16 code unit at a time.
 */
#include "pass_gen/site_password.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/decimal.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "crypt/digest.h"

namespace gridkey::pass_gen {
namespace {

// Each digest byte b as the character U+0000 + b, in UTF-8.
std::string bytes_as_characters(const std::string& hex_digest) {
    const std::vector<std::uint8_t> bytes = from_hex(hex_digest).value();
    std::string text;
    // Bytes from 0x80 up take two UTF-8 bytes, so the text is longer than the digest's byte count
    // whenever such a byte occurs.
    for (const std::uint8_t byte : bytes) append_utf8(text, byte);
    return text;
}

std::size_t next_character_boundary(const std::string& text, std::size_t position) {
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
    return std::min(position, text.size());
}

std::optional<std::string> mix_with_mask(const std::string& derived, std::string_view mask) {
    const std::u16string a = utf8_to_utf16(derived);
    const std::u16string b = utf8_to_utf16(mask);
    // Only the shorter text's length is kept; the rest of the longer one is dropped.
    std::u16string mixed(std::min(a.size(), b.size()), u'\0');
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char16_t>(a[i] ^ b[i]);
    return utf16_to_utf8(mixed);
}

}  // namespace

std::variant<std::string, Fault> site_password(const SitePasswordInput& input, std::string_view hash_two) {
    std::string derived = crypt::text_digest({hash_two, input.salt});
    // Saturating: a length past every text has one meaning, however long.
    const std::optional<std::uint64_t> length = parse_decimal_saturating(input.length);
    if (!length) return Fault::length_not_decimal;
    std::uint64_t cut = *length;
    if (input.complexity == "3") {
        derived = bytes_as_characters(derived);
        // Clamped to the text, then moved past any continuation bytes. A cut of 1 inside the
        // two-byte character C3 83 becomes 2, so this branch never reaches the length fault.
        cut = next_character_boundary(derived, cut < derived.size() ? static_cast<std::size_t>(cut) : derived.size());
    } else if (input.complexity == "2") {
        derived = crypt::text_digest({std::string_view(derived), std::string_view(derived)});
    }
    if (cut > derived.size()) return Fault::length_past_text;
    derived.resize(static_cast<std::size_t>(cut));

    if (input.mask == "0") return derived;
    std::optional<std::string> mixed = mix_with_mask(derived, input.mask);
    if (!mixed) return Fault::unpaired_surrogate;
    return std::move(*mixed);
}

}  // namespace gridkey::pass_gen
