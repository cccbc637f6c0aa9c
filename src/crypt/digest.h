// Key digest (SHA-256) and text digest (SHA-512) over a list of items.
//
// Items are concatenated with nothing in between: a text contributes its
// UTF-8 bytes, a byte list the decimal text of each value (7, 200, 0 gives
// "72000"). Results are lower-case hexadecimal. The functions keep no state
// between calls that could change a result; each thread reuses its own
// digest context, so they are safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace gridkey::crypt {

using DigestItem = std::variant<std::string_view, std::span<const std::uint8_t>>;

inline constexpr std::size_t kKeyDigestSize = 32;   // SHA-256
inline constexpr std::size_t kTextDigestSize = 64;  // SHA-512

using KeyDigestBytes = std::array<std::uint8_t, kKeyDigestSize>;
using TextDigestBytes = std::array<std::uint8_t, kTextDigestSize>;

// 64 hexadecimal characters.
std::string key_digest(std::initializer_list<std::string_view> texts);

// 128 hexadecimal characters.
std::string text_digest(std::initializer_list<DigestItem> items);
std::string text_digest(std::span<const DigestItem> items);

// The same digests as raw bytes; the hexadecimal text read as a big-endian
// number is exactly these bytes.
KeyDigestBytes key_digest_bytes(std::initializer_list<std::string_view> texts);
TextDigestBytes text_digest_bytes(std::span<const DigestItem> items);
TextDigestBytes text_digest_bytes(std::string_view text);

}  // namespace gridkey::crypt
