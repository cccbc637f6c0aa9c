#include "pass_gen/site_password.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/abandoned.h"
#include "common/utf8.h"
#include "common/hex.h"
#include "common/json.h"
#include "crypt/digest.h"

namespace gridkey::pass_gen {
namespace {

std::size_t parse_length(const std::string& text) {
    if (text.empty() || text.size() > 18) abandon("site password length is not a decimal count");
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') abandon("site password length is not a decimal count");
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// Each digest byte b as the character U+0000 + b, in UTF-8.
std::string bytes_as_characters(const std::string& hex_digest) {
    const std::vector<std::uint8_t> bytes = from_hex(hex_digest).value();
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::size_t next_character_boundary(const std::string& text, std::size_t position) {
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
    return std::min(position, text.size());
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code_point;
        std::size_t length;
        if (lead < 0x80) {
            code_point = lead, length = 1;
        } else if (lead < 0xE0) {
            code_point = lead & 0x1F, length = 2;
        } else if (lead < 0xF0) {
            code_point = lead & 0x0F, length = 3;
        } else {
            code_point = lead & 0x07, length = 4;
        }
        for (std::size_t k = 1; k < length; ++k) code_point = code_point << 6 | (text[i + k] & 0x3F);
        i += length;
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code_point >> 10));
            units += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            units += static_cast<char16_t>(code_point);
        }
    }
    return units;
}

std::string utf16_to_utf8(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) abandon("site password holds an unpaired surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                abandon("site password holds an unpaired surrogate");
            }
            append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

std::string mix_with_mask(const std::string& derived, const std::string& mask) {
    const std::u16string a = utf8_to_utf16(derived);
    const std::u16string b = utf8_to_utf16(mask);
    std::u16string mixed(std::min(a.size(), b.size()), u'\0');
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char16_t>(a[i] ^ b[i]);
    return utf16_to_utf8(mixed);
}

}  // namespace

std::string site_password(std::string_view parameters, std::string_view hash_two) {
    const Json input = parse_json(parameters, "site password parameters");
    const std::string& salt = require_string(member(input, "salt"), "site salt");
    std::string derived = crypt::text_digest({hash_two, std::string_view(salt)});

    const std::string& complexity = require_string(member(input, "complexity"), "site complexity");
    const std::size_t length = parse_length(require_string(member(input, "length"), "site password length"));
    std::size_t cut = length;
    if (complexity == "3") {
        derived = bytes_as_characters(derived);
        cut = next_character_boundary(derived, length);
    } else if (complexity == "2") {
        derived = crypt::text_digest({std::string_view(derived), std::string_view(derived)});
    }
    if (cut > derived.size()) abandon("site password length beyond the derived text");
    derived.resize(cut);

    const std::string& mask = require_string(member(input, "pass"), "site password mask");
    if (mask == "0") return derived;
    return mix_with_mask(derived, mask);
}

}  // namespace gridkey::pass_gen
