#include "store/password_mask.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/utf8.h"

namespace gridkey::tool {
namespace {

std::u16string to_utf16(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(lead);
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string from_utf16(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            append_utf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            throw std::runtime_error("this password cannot be reached through a mask; choose another");
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace

std::string password_mask(std::string_view derived, std::string_view chosen) {
    if (chosen.empty()) throw std::runtime_error("the chosen password is empty");
    if (!is_valid_utf8(chosen) || !is_valid_utf8(derived)) throw std::runtime_error("the password is not UTF-8 text");
    const std::u16string derived_units = to_utf16(derived);
    std::u16string mask = to_utf16(chosen);
    if (mask.size() > derived_units.size()) {
        throw std::runtime_error("the chosen password is longer than the derived one (" +
                                 std::to_string(derived_units.size()) + " characters); raise --length");
    }
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] ^= derived_units[i];
    std::string text = from_utf16(mask);
    if (text == "0") throw std::runtime_error("this password cannot be reached through a mask; choose another");
    return text;
}

}  // namespace gridkey::tool
