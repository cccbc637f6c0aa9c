/*
 * Turns site records into what the tool shows. site_summary picks eight members, shown_value
 * renders each, and site_table or site_details lays them out; kShown fixes both the column order
 * and the summary keys the layouts look up. Every stored text passes through printable. printable
 * returns valid text unchanged unless needs_escapes finds a C0 control, DEL or a C1 control (bytes
 * C2 80 to C2 9F), and then rewrites those as escapes.
 */
#include "tools/store/site_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "common/utf8.h"

namespace gridkey::tool {
namespace {

// member is the key in site_summary's object; heading is the column title site_table prints in row
// 0.
struct Shown {
    const char* member;  // in the summary
    const char* heading;
};
constexpr std::array<Shown, 8> kShown = {{{"uid", "UID"},
                                          {"url", "URL"},
                                          {"username", "USERNAME"},
                                          {"email", "EMAIL"},
                                          {"phone", "PHONE"},
                                          {"complexity", "COMPLEXITY"},
                                          {"length", "LENGTH"},
                                          {"chosen_password", "CHOSEN"}}};

// A member as a person reads it: strings without quotes, nothing for null,
// yes or no for the flag, any other value as its JSON text.
std::string shown_value(const Json& value) {
    if (value.is_string()) return printable(value.get_ref<const std::string&>());
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
    // Numbers and any other value go through json_text, e.g. a complexity of 2 shows as 2.
    return printable(json_text(value));
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts as 1;
// every code point counts as one column.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

Json site_summary(const Json& record) {
    // chosen_password is true only for a string pass other than "0"; a pass of any other type
    // gives false.
    const Json& pass = member(record, "pass");
    return Json{{"uid", member(record, "uid")},
                {"url", member(record, "url")},
                {"username", member(record, "username")},
                {"email", member(record, "email")},
                {"phone", member(record, "phone")},
                {"complexity", member(record, "complexity")},
                {"length", member(record, "passLength")},
                {"chosen_password", pass.is_string() && pass != "0"}};
}

bool needs_escapes(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F) return true;
        // C2 followed by 80..9F encodes U+0080..U+009F; the bound on at keeps a trailing C2 from
        // reading past the end.
        if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0) return true;
    }
    return false;
}

std::string printable(std::string_view text) {
    // Invalid text is replaced whole, so the loop below can step by utf8_sequence_length and read
    // the byte after C2 without leaving the text.
    if (!is_valid_utf8(text)) return "(not UTF-8 text)";
    // Backslashes are doubled only where escapes make them ambiguous.
    if (!needs_escapes(text)) return std::string(text);
    std::string out;
    char escape[8] = {};
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_sequence_length(lead);
        if (lead == '\\') {
            out += "\\\\";
        } else if (lead == '\n') {
            out += "\\n";
        } else if (lead == '\r') {
            out += "\\r";
        } else if (lead == '\t') {
            out += "\\t";
        } else if (lead < 0x20 || lead == 0x7F) {
            // E.g. ESC (0x1b) becomes \x1b and DEL becomes \x7f.
            std::snprintf(escape, sizeof escape, "\\x%02x", lead);
            out += escape;
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: control characters too, which terminals act on.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
            out += escape;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string site_table(const Json& records) {
    // Row 0 holds the headings, so the widths computed below fit them too.
    std::vector<std::array<std::string, kShown.size()>> rows(1);
    for (std::size_t column = 0; column < kShown.size(); ++column) rows[0][column] = kShown[column].heading;
    for (const Json& record : records) {
        const Json summary = site_summary(record);
        auto& row = rows.emplace_back();
        for (std::size_t column = 0; column < kShown.size(); ++column) {
            row[column] = shown_value(summary[kShown[column].member]);
        }
    }
    std::array<std::size_t, kShown.size()> widths{};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < kShown.size(); ++column) {
            widths[column] = std::max(widths[column], characters(row[column]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < kShown.size(); ++column) {
            line += row[column];
            // Pads to two spaces past the widest cell of the column, the last column excepted;
            // e.g. a width of 3 and a 1-character cell add 4 spaces.
            if (column + 1 < kShown.size()) line.append(widths[column] - characters(row[column]) + 2, ' ');
        }
        // Empty cells at the end of a row would otherwise leave the earlier padding as trailing
        // spaces.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

std::string site_details(const Json& record, const std::optional<std::string>& password) {
    const Json summary = site_summary(record);
    std::string out;
    for (const Shown& shown : kShown) out += std::string(shown.member) + ": " + shown_value(summary[shown.member]) + "\n";
    if (password) {
        out += "password: " + printable(*password) + "\n";
        // The note appears only when printable changed the password, since the shown text is then
        // not the literal one.
        if (needs_escapes(*password)) {
            out += "(the password holds control characters, shown as escapes; --json gives it exactly)\n";
        }
    }
    return out;
}

}  // namespace gridkey::tool
