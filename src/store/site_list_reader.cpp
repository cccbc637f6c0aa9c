#include "store/site_list_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/abandoned.h"
#include "common/decimal.h"
#include "common/hex.h"
#include "common/json.h"
#include "common/utf8.h"
#include "crypt/gcm.h"
#include "store/credential_record.h"
#include "store/format.h"

namespace gridkey::store {
namespace {

// The secret fields in the order of their names, as an object lists them.
const std::array<std::size_t, kSecretFields.size()>& secret_fields_by_name() {
    static const auto order = [] {
        std::array<std::size_t, kSecretFields.size()> indexes{};
        for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
        std::sort(indexes.begin(), indexes.end(),
                  [](std::size_t a, std::size_t b) { return kSecretFields[a].name < kSecretFields[b].name; });
        return indexes;
    }();
    return order;
}

// ---- The general reader ----------------------------------------------------

bool is_secret_integer(const Json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

const std::string& encrypted_member(const Json& encrypted, std::string_view name) {
    const Json& value = member(encrypted, name);
    if (!value.is_string()) abandon("site record lacks its encrypted " + std::string(name));
    return value.get_ref<const std::string&>();
}

void open_record_in_place(Json& record, crypt::GcmOpener& inner, std::vector<std::uint8_t>& scratch) {
    const Json& encrypted = member(record, "encrypted");
    const std::string& ciphertext = encrypted_member(encrypted, "ciphertext");
    const std::string& iv = encrypted_member(encrypted, "iv");
    const std::string& tag = encrypted_member(encrypted, "tag");
    const auto length = parse_decimal_saturating(encrypted_member(encrypted, "len"));
    if (!length) abandon("site record length is not a decimal integer");

    // A record that fails its check yields zero bytes, which never parse:
    // one foreign record ends the whole opening.
    const OpenedRecord opened = open_record_with(inner, scratch, *length, ciphertext, iv, tag);
    Json secret = parse_json(opened.text, "site record secret");
    if (!secret.is_array() || secret.size() < kSecretFields.size())
        abandon("site record secret has fewer than eight elements");
    for (std::size_t i = 0; i < kSecretFields.size(); ++i) {
        const bool fits = kSecretFields[i].is_integer ? is_secret_integer(secret[i]) : secret[i].is_string();
        if (!fits) abandon("site record secret holds a value of the wrong type");
    }
    record.erase("encrypted");
    for (std::size_t i = 0; i < kSecretFields.size(); ++i)
        record[std::string(kSecretFields[i].name)] = std::move(secret[i]);
}

// ---- The scanner -----------------------------------------------------------
//
// It takes only text that the general reader would write back unchanged:
// no escape the writer would spell otherwise, integers in their shortest
// form, object members in name order and each name once. So copying spans
// of the input gives exactly the general reader's output.

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skip_blanks() {
        while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    }
    bool take(char c) {
        skip_blanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool peek(char c) {
        skip_blanks();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool at_end() {
        skip_blanks();
        return at_ == text_.size();
    }

    // A string as the writer spells it; `json` is the whole token, quotes
    // included, `escaped` whether it holds an escape.
    bool string(std::string_view& json, bool& escaped) {
        skip_blanks();
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        const std::size_t start = at_++;
        escaped = false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                json = text_.substr(start, ++at_ - start);
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!canonical_escape()) return false;
                escaped = true;
                continue;
            }
            ++at_;
        }
        return false;
    }

    // A string without escapes; `content` is what stands between the quotes.
    bool plain_string(std::string_view& json, std::string_view& content) {
        bool escaped = false;
        if (!string(json, escaped) || escaped) return false;
        content = json.substr(1, json.size() - 2);
        return true;
    }

    // An integer in its shortest form that the reader keeps as an integer:
    // -2^63 to 2^64 - 1, or -2^63 to 2^63 - 1 when `signed_64`.
    bool integer(std::string_view& json, bool signed_64) {
        skip_blanks();
        const std::size_t start = at_;
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative) ++at_;
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const std::size_t count = at_ - digits;
        if (count == 0 || (text_[digits] == '0' && count > 1)) return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        json = text_.substr(start, at_ - start);
        if (negative) {
            if (json == "-0") return false;  // read as 0, written as 0
            std::int64_t value = 0;
            return std::from_chars(json.data(), json.data() + json.size(), value).ec == std::errc{};
        }
        std::uint64_t value = 0;
        if (std::from_chars(json.data(), json.data() + json.size(), value).ec != std::errc{}) return false;
        return !signed_64 || value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }

    // A string, an integer, true, false or null.
    bool scalar(std::string_view& json) {
        skip_blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            bool escaped = false;
            return string(json, escaped);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return integer(json, false);
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                json = text_.substr(at_, word.size());
                at_ += word.size();
                return true;
            }
        }
        return false;
    }

    // The member name and the colon after it.
    bool key(std::string_view& json, std::string_view& name) { return plain_string(json, name) && take(':'); }

private:
    // \" \\ \b \f \n \r \t, or \u00xx (lower-case digits) for the other
    // control characters: the only escapes the writer produces.
    bool canonical_escape() {
        if (at_ + 1 >= text_.size()) return false;
        const char kind = text_[at_ + 1];
        if (kind == '"' || kind == '\\' || kind == 'b' || kind == 'f' || kind == 'n' || kind == 'r' || kind == 't') {
            at_ += 2;
            return true;
        }
        if (kind != 'u' || at_ + 6 > text_.size() || text_.substr(at_ + 2, 2) != "00") return false;
        const char high = text_[at_ + 4], low = text_[at_ + 5];
        const bool lower_hex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
        if ((high != '0' && high != '1') || !lower_hex) return false;
        const int value = (high - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10);
        if (value == '\b' || value == '\f' || value == '\n' || value == '\r' || value == '\t') return false;
        at_ += 6;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

struct VisibleMember {
    std::string_view name, key_json, value_json;
};

struct EncryptedParts {
    std::string_view ciphertext, iv, len, tag;
};

bool scan_encrypted(Scanner& in, EncryptedParts& parts) {
    std::string_view json, name;
    const auto named = [&](std::string_view expected, std::string_view& value) {
        return in.key(json, name) && name == expected && in.plain_string(json, value);
    };
    return in.take('{') && named("ciphertext", parts.ciphertext) && in.take(',') && named("iv", parts.iv) &&
           in.take(',') && named("len", parts.len) && in.take(',') && named("tag", parts.tag) && in.take('}');
}

// One stored record: its members other than `encrypted`, and that one.
bool scan_record(Scanner& in, std::vector<VisibleMember>& visible, EncryptedParts& encrypted) {
    visible.clear();
    bool has_encrypted = false;
    if (!in.take('{') || in.peek('}')) return false;
    std::string_view previous;
    do {
        VisibleMember m;
        if (!in.key(m.key_json, m.name)) return false;
        if (!visible.empty() || has_encrypted) {
            if (!(previous < m.name)) return false;  // out of order, or given twice
        }
        previous = m.name;
        if (m.name == "encrypted") {
            if (!scan_encrypted(in, encrypted)) return false;
            has_encrypted = true;
            continue;
        }
        if (!in.scalar(m.value_json)) return false;
        visible.push_back(m);
    } while (in.take(','));
    return in.take('}') && has_encrypted;
}

// The record secret with exactly eight values, each in the writer's own
// spelling. `values` get the JSON text of each.
bool scan_secret(std::string_view text, std::array<std::string_view, kSecretFields.size()>& values) {
    Scanner in(text);
    if (!in.take('[')) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0 && !in.take(',')) return false;
        bool escaped = false;
        const bool ok = kSecretFields[i].is_integer ? in.integer(values[i], true) : in.string(values[i], escaped);
        if (!ok) return false;
    }
    return in.take(']') && in.at_end();
}

// Opens one scanned record and writes it; false for anything the scanner
// leaves to the general reader (which then also finds any fault).
bool write_scanned_record(SiteListBuilder& out, const std::vector<VisibleMember>& visible,
                          const EncryptedParts& encrypted, crypt::GcmOpener& inner,
                          std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& tag,
                          std::string& plain) {
    const auto length = parse_decimal_saturating(encrypted.len);
    if (!length || !decode_hex(encrypted.ciphertext, scratch) || !decode_hex(encrypted.tag, tag) ||
        scratch.size() != *length) {
        return false;
    }
    if (!inner.open(record_nonce(encrypted.iv), {reinterpret_cast<const std::uint8_t*>(kCredentialAssociatedData.data()),
                                                  kCredentialAssociatedData.size()},
                    scratch, tag, plain)) {
        return false;
    }
    if (!is_valid_utf8(plain)) return false;
    std::array<std::string_view, kSecretFields.size()> secret;
    std::array<std::string, kSecretFields.size()> respelled;
    if (!scan_secret(plain, secret)) {
        // A secret in another spelling, or with more elements: the general
        // reader reads this one and the scan goes on.
        Json parsed;
        if (!try_parse_json(plain, parsed) || !parsed.is_array() || parsed.size() < kSecretFields.size()) return false;
        for (std::size_t i = 0; i < kSecretFields.size(); ++i) {
            const bool fits = kSecretFields[i].is_integer ? is_secret_integer(parsed[i]) : parsed[i].is_string();
            if (!fits) return false;
            respelled[i] = json_text(parsed[i]);
            secret[i] = respelled[i];
        }
    }

    // Merge the visible members and the secret ones by name; a visible
    // member of a secret's name gives way to the secret.
    out.begin_record();
    const auto& by_name = secret_fields_by_name();
    std::size_t v = 0, s = 0;
    char key_json[32];
    while (v < visible.size() || s < by_name.size()) {
        const std::string_view secret_name = s < by_name.size() ? kSecretFields[by_name[s]].name : std::string_view();
        if (s == by_name.size() || (v < visible.size() && visible[v].name < secret_name)) {
            out.add_member(visible[v].name, visible[v].key_json, visible[v].value_json);
            ++v;
        } else if (v < visible.size() && visible[v].name == secret_name) {
            ++v;
        } else {
            key_json[0] = '"';
            secret_name.copy(key_json + 1, secret_name.size());
            key_json[secret_name.size() + 1] = '"';
            out.add_member(secret_name, std::string_view(key_json, secret_name.size() + 2), secret[by_name[s]]);
            ++s;
        }
    }
    out.end_record();
    return true;
}

}  // namespace

std::optional<SiteList> scan_plain_site_list(std::string_view outer_text, std::string_view inner_key_source) {
    Scanner in(outer_text);
    std::string_view json, name;
    if (!in.take('{') || !in.key(json, name) || name != "passwords" || !in.take('[')) return std::nullopt;

    SiteListBuilder out(outer_text.size());
    crypt::GcmOpener inner(record_key(inner_key_source));
    std::vector<VisibleMember> visible;
    EncryptedParts encrypted;
    std::vector<std::uint8_t> scratch, tag;
    std::string plain;
    if (!in.peek(']')) {
        do {
            if (!scan_record(in, visible, encrypted) ||
                !write_scanned_record(out, visible, encrypted, inner, scratch, tag, plain)) {
                return std::nullopt;
            }
        } while (in.take(','));
    }
    if (!in.take(']') || !in.take('}') || !in.at_end()) return std::nullopt;
    return std::move(out).finish();
}

SiteList parse_any_site_list(std::string_view outer_text, std::string_view inner_key_source) {
    Json site_list = parse_json(outer_text, "site list");
    if (!site_list.is_object()) abandon("site list is not an object");
    const auto passwords = site_list.find("passwords");
    if (passwords == site_list.end()) return SiteList{};
    if (!passwords->is_array()) abandon("site list passwords is not an array");

    crypt::GcmOpener inner(record_key(inner_key_source));
    std::vector<std::uint8_t> scratch;
    for (Json& record : *passwords) open_record_in_place(record, inner, scratch);

    SiteListBuilder out(outer_text.size());
    for (const Json& record : *passwords) {
        out.begin_record();
        for (const auto& [name, value] : record.items()) out.add_member(name, json_text(Json(name)), json_text(value));
        out.end_record();
    }
    return std::move(out).finish();
}

SiteList read_site_list(std::string_view outer_text, std::string_view inner_key_source) {
    if (auto scanned = scan_plain_site_list(outer_text, inner_key_source)) return std::move(*scanned);
    return parse_any_site_list(outer_text, inner_key_source);
}

}  // namespace gridkey::store
