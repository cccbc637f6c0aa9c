/*
 * Validates UTF-8 and converts between UTF-8 and UTF-16. is_valid_utf8 refuses overlong forms,
 * surrogates and code points past U+10FFFF. utf8_to_utf16 decodes without checking continuation
 * bytes, so it expects text that passes is_valid_utf8; utf16_to_utf8 rebuilds text through
 * append_utf8 and refuses unpaired surrogates.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace gridkey {

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Text is mostly ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy reads the eight bytes with no alignment requirement; any set top bit marks a
            // non-ASCII byte, which the byte-wise path below then handles.
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        // The lead and second-byte ranges rule out the rest: leads 0xC0 and 0xC1 would be
        // overlong, E0 needs A0 or more, ED at most 9F since ED A0 80 would be U+D800, F0 needs 90
        // or more, and F4 at most 8F so nothing passes U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Checked before p[1] is read, so a sequence cut off at the end fails without reading past
        // the text.
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | code_point >> 6);
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // Example: U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | code_point >> 12);
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code_point >> 18);
        out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string units;
    // Each byte yields at most one unit, since a four-byte sequence gives two, so this reserve
    // always suffices.
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(lead);
        // For a length of 2, 3 or 4 the mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07.
        std::uint32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
        // The i + k bound stops at the end of the text even when a sequence is cut short.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code_point = code_point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += length;
        if (code_point >= 0x10000) {
            // Example: U+1F600 becomes 0xF600, split into units D83D and DE00.
            code_point -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code_point >> 10));
            units += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            units += static_cast<char16_t>(code_point);
        }
    }
    return units;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    const auto is_high = [](std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto is_low = [](std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        // A high unit followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600; a surrogate in any other position gives nullopt.
        if (is_high(unit) && i + 1 < units.size() && is_low(units[i + 1])) {
            append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00u));
        } else if (is_high(unit) || is_low(unit)) {
            return std::nullopt;
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace gridkey
