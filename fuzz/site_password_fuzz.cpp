// password_gen over opened site records: the record's members as the site
// list holds them (complexity, passLength, pass, salt, uid and the rest, of
// any JSON type) go through the command to the site-password derivation.
//
// Input: one opened site record as JSON, or an array of them; the request
// asks for the uid of the last one.
//
// What must hold: whenever the command answers, the password has the length
// and the alphabet its complexity asks for (or, mixed with a mask, as many
// UTF-16 units as the shorter of the two), and the answer is exactly what a
// second implementation, written here from the rules with OpenSSL's SHA-512,
// gives; where that implementation refuses, the command abandons.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "fuzz_check.h"
#include "requests/command.h"
#include "requests/session.h"
#include "requests/site_commands.h"
#include "store/site_list.h"

namespace {

using namespace gridkey;
using fuzz::require;
using fuzz::unless_abandoned;

// A unit text, like every hash_two: sixteen characters, some outside ASCII.
const std::string kHashTwo = "\xE4\xB8\xAD" "a\\uD83D" "\xC3\xA9" "Zq\xE2\x82\xAC" "0\xF0\x9F\x98\x80" "bcde";

// ---- the rules, written out again ---------------------------------------------

std::string sha512_hex(std::string_view text) {
    unsigned char digest[64];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha512(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

std::u32string code_points(std::string_view utf8) {  // of valid UTF-8
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += c;
        i += extra + 1;
    }
    return out;
}

std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (const char32_t c : code_points(utf8)) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> from_utf16(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u < 0xD800 || u > 0xDBFF) {
            put_utf8(out, u);
            continue;
        }
        if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
        put_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
    }
    return out;
}

// An unsigned decimal of any length; past 2^64 - 1 it stays there.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

std::string json_of(const Json& record, const char* name) {
    return record.contains(name) ? json_text(record.at(name)) : "null";
}

struct Derived {
    std::string password;
    std::string derived;  // before the mask
};

// nullopt where the request is abandoned.
std::optional<Derived> expected_password(const Json& record) {
    const Json& salt = member(record, "salt");
    const Json& mask = member(record, "pass");
    if (!salt.is_string()) return std::nullopt;
    std::string text = sha512_hex(kHashTwo + salt.get<std::string>());
    const std::string complexity = json_of(record, "complexity");
    const auto length = decimal(json_of(record, "passLength"));
    if (!length) return std::nullopt;
    std::size_t cut = 0;
    if (complexity == "3") {
        std::string characters;
        for (std::size_t i = 0; i < text.size(); i += 2) put_utf8(characters, std::stoul(text.substr(i, 2), nullptr, 16));
        text = characters;
        cut = std::min<std::uint64_t>(*length, text.size());
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    } else {
        if (complexity == "2") text = sha512_hex(text + text);
        if (*length > text.size()) return std::nullopt;
        cut = *length;
    }
    text.resize(cut);
    if (!mask.is_string()) return std::nullopt;
    if (mask == "0") return Derived{text, text};
    const std::u16string a = utf16(text), b = utf16(mask.get<std::string>());
    std::u16string mixed(std::min(a.size(), b.size()), u'\0');
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = a[i] ^ b[i];
    const auto password = from_utf16(mixed);
    if (!password) return std::nullopt;
    return Derived{*password, text};
}

// What password_gen answers for `uid`; nullopt where it abandons.
std::optional<std::string> expected_answer(const Json& records, const std::string& uid) {
    for (const Json& record : records) {
        const Json& record_uid = member(record, "uid");
        if (!record_uid.is_string()) return std::nullopt;
        if (record_uid != uid) continue;
        const auto password = expected_password(record);
        if (!password) return std::nullopt;
        return "{\"email\":" + json_of(record, "email") + ",\"password\":" + json_text(Json(password->password)) +
               ",\"phone\":" + json_of(record, "phone") + ",\"username\":" + json_of(record, "username") + "}";
    }
    return "fail";
}

// The length and alphabet asked for, checked on the answer itself.
void check_password(const Json& record, const std::string& password) {
    const std::string complexity = json_of(record, "complexity");
    const std::uint64_t length = *decimal(json_of(record, "passLength"));
    const Json& mask = member(record, "pass");
    if (mask != "0") {
        const auto derived = expected_password(record);
        require(utf16(password).size() == std::min(utf16(derived->derived).size(), utf16(mask.get<std::string>()).size()));
        return;
    }
    if (complexity == "3") {
        const std::u32string characters = code_points(password);
        require(std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c <= 0xFF; }));
        // Cut at the first character boundary at or after `length`, or the
        // whole text when that is shorter.
        if (password.size() < length)
            require(characters.size() == 64);
        else
            require(password.size() - length <= 1);
        return;
    }
    require(password.size() == length && password.find_first_not_of("0123456789abcdef") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json input;
    if (!try_parse_json(fuzz::as_text(data, size), input)) return -1;
    const Json records = input.is_array() ? input : Json::array({input});
    if (records.empty() || !std::all_of(records.begin(), records.end(), [](const Json& r) { return r.is_object(); }))
        return -1;

    store::SiteListBuilder builder;
    for (const Json& record : records) {
        builder.begin_record();
        for (const auto& [name, value] : record.items()) builder.add_member(name, json_text(Json(name)), json_text(value));
        builder.end_record();
    }
    requests::Session session = requests::signed_out_session();
    session.logged_in = true;
    session.secrets.hash_two = kHashTwo;
    session.sites = std::move(builder).finish();

    const Json& last_uid = member(records.back(), "uid");
    const std::string uid = last_uid.is_string() ? last_uid.get<std::string>() : "no such uid";
    const Json request = {{"header", "password_gen"}, {"body", uid}};
    std::string response = "fail";
    requests::CommandContext context{request, session, response};
    const auto answered = unless_abandoned([&] {
        requests::run_password_gen(context);
        return true;
    });

    const auto expected = expected_answer(records, uid);
    require(answered.has_value() == expected.has_value());
    if (!answered) return 0;
    require(response == *expected);
    if (response != "fail") {
        for (const Json& record : records) {
            if (member(record, "uid") != uid) continue;
            check_password(record, Json::parse(response).at("password").get<std::string>());
            break;
        }
    }
    return 0;
}
