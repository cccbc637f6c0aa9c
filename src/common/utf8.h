// UTF-8 validation, character-wise access and conversion to and from UTF-16.
// Pure functions; safe from any thread; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace gridkey {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Byte length of the character that starts with `lead` in valid UTF-8.
inline std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Appends the UTF-8 form of `code_point` (a Unicode scalar value).
void append_utf8(std::string& out, std::uint32_t code_point);

// The UTF-16 code units of valid UTF-8 `text`.
std::u16string utf8_to_utf16(std::string_view text);

// The UTF-8 form of `units`; nullopt when they hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

}  // namespace gridkey
