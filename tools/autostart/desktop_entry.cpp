/*
 * Handles desktop entry text as string_views over the caller's buffer, copying only when
 * hidden_entry builds its result. A line starting with '[' is a group header and sets whether the
 * lines that follow belong to [Desktop Entry]. Both entry_starts and hidden_entry track that flag
 * the same way, so keys in other groups are never read or changed.
 */
#include "tools/autostart/desktop_entry.h"

#include <vector>

namespace gridkey::tool {
namespace {

constexpr std::string_view kMainGroup = "[Desktop Entry]";

// Strips spaces, tabs and carriage returns from both ends, so CRLF files compare like LF ones; an
// all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits on '\n'. A trailing newline adds no final empty line: "a\nb\n" gives {"a", "b"}. An empty
// middle line, as in "a\n\nb", is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_group_header(std::string_view line) { return trimmed(line).starts_with('['); }

// The key of a "Key=Value" line; empty for comments, blanks and headers.
std::string_view key_of(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.starts_with('#') || text.starts_with('[')) return {};
    const std::size_t equals = text.find('=');
    return equals == std::string_view::npos ? std::string_view{} : trimmed(text.substr(0, equals));
}

// Called only on lines whose key_of is non-empty, so a '=' exists. The value is compared trimmed
// and exactly: "Hidden = true" counts, "Hidden=True" does not.
std::string_view value_of(std::string_view line) { return trimmed(line.substr(line.find('=') + 1)); }

}  // namespace

bool entry_starts(std::string_view entry) {
    bool in_main_group = false;
    for (const std::string_view line : lines_of(entry)) {
        if (is_group_header(line)) {
            in_main_group = trimmed(line) == kMainGroup;
            continue;
        }
        if (!in_main_group) continue;
        const std::string_view key = key_of(line);
        // The first disabling key decides. Any other value, such as Hidden=false, lets the scan go
        // on, and an entry with neither key starts.
        if (key == "Hidden" && value_of(line) == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value_of(line) == "false") return false;
    }
    return true;
}

std::string hidden_entry(std::string_view entry) {
    std::string result;
    bool in_main_group = false;
    bool written = false;
    for (const std::string_view line : lines_of(entry)) {
        if (is_group_header(line)) {
            in_main_group = trimmed(line) == kMainGroup;
            result.append(line).append("\n");
            if (in_main_group && !written) {
                result.append("Hidden=true\n");
                written = true;
            }
            continue;
        }
        if (in_main_group && key_of(line) == "Hidden") continue;
        result.append(line).append("\n");
    }
    // Text with no [Desktop Entry] group at all, such as one holding only an "[Other]" group, gets
    // the group with Hidden=true put in front of every line.
    if (!written) result.insert(0, std::string(kMainGroup) + "\nHidden=true\n");
    return result;
}

}  // namespace gridkey::tool
