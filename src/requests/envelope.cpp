#include "requests/envelope.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/abandoned.h"

namespace gridkey::requests {
namespace {

void replace_all(std::string& text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(text, start, found - start);
        out.push_back(to);
    }
    out.append(text, start);
    text = std::move(out);
}

// Digits only: signs, blanks and fractions are not positions.
std::optional<std::size_t> decimal_position(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::size_t value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint8_t> low_byte(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<std::uint8_t>(value.get<std::uint64_t>() & 0xFF);
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)  // -0 parses as a signed zero
        return static_cast<std::uint8_t>(value.get<std::int64_t>() & 0xFF);
    return std::nullopt;
}

void append_array(std::string& out, std::string_view name, const crypt::Bytes& bytes) {
    out += '"';
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

}  // namespace

std::string_view query_text(std::string_view target) {
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) abandon("Err: the request URL has no query string");
    return target.substr(mark + 1);
}

std::string decode_query(std::string_view query) {
    std::string text(query);
    replace_all(text, "%22", '"');
    replace_all(text, "%20", ' ');
    return text;
}

crypt::Bytes decode_byte_object(const Json& value, std::string_view what) {
    if (!value.is_object()) abandon("Err: " + std::string(what) + " is not a byte object");
    // Distinct positions never outnumber the members, so any position at or
    // past the member count is a gap for certain.
    const std::size_t members = value.size();
    std::vector<std::optional<std::uint8_t>> slots(members);
    for (const auto& [name, byte] : value.items()) {
        const auto position = decimal_position(name);
        if (!position) abandon("Err: " + std::string(what) + " has a position that is not a decimal integer");
        const auto bits = low_byte(byte);
        if (!bits) abandon("Err: " + std::string(what) + " has a value that is not a non-negative integer");
        if (*position >= members) abandon("Err: " + std::string(what) + " has a gap in its positions");
        slots[*position] = bits;
    }
    crypt::Bytes bytes;
    bytes.reserve(members);
    std::size_t i = 0;
    for (; i < members && slots[i]; ++i) bytes.push_back(*slots[i]);
    for (; i < members; ++i)
        if (slots[i]) abandon("Err: " + std::string(what) + " has a gap in its positions");
    return bytes;
}

std::string response_envelope_text(const crypt::SealedMessage& sealed) {
    std::string out;
    out.reserve(4 * (sealed.iv.size() + sealed.key.size() + sealed.message.size()) + 32);
    out += '{';
    append_array(out, "iv", sealed.iv);
    out += ',';
    append_array(out, "key", sealed.key);
    out += ',';
    append_array(out, "message", sealed.message);
    out += '}';
    return out;
}

}  // namespace gridkey::requests
