/*
 * Converts bytes to and from hexadecimal text; decoding looks each character up in a 256-entry
 * table built at compile time, and from_hex wraps decode_hex with a fresh buffer.
 */
#include "common/hex.h"

#include <array>

namespace gridkey {
namespace {

// Digit values by byte; 0xff marks a byte that is no hexadecimal digit.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    // Filling with 0xff first leaves every non-digit byte marked, while digits get values 0 to 15.
    values.fill(0xff);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return values;
}();

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte 0xA7 gives 'a' then '7'.
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    if (!decode_hex(text, bytes)) return std::nullopt;
    return bytes;
}

bool decode_hex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    // An odd length fails before the output is resized or written.
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Invalid digits are collected and checked once: no branch per byte.
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t high = kDigitValues[in[2 * i]];
        const std::uint8_t low = kDigitValues[in[2 * i + 1]];
        // Digit values have no high-nibble bits, so only a 0xff marker sets any here; for "g1"
        // invalid becomes 0xf0 and the call fails, with the output already holding the mixed byte.
        invalid |= (high | low) & 0xf0;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return invalid == 0;
}

}  // namespace gridkey
