/*
 * Reads cell positions and secrets for the store commands: at a terminal through unechoed prompts,
 * otherwise from standard input, where each call consumes exactly one line so that later secrets
 * stay for later calls. Cell position text is split on commas and each field parsed as an unsigned
 * decimal number.
 */
#include "tools/store/secret_input.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "platform/terminal.h"

namespace gridkey::tool {
namespace {

// Far more than any grid's positions or any password the tool accepts; a
// longer line is a mistake (a file piped in by accident).
constexpr std::size_t kMaxSecretLine = 64 * 1024;

std::optional<std::string> next_input_line(const std::string& what) {
    std::string line;
    char c = 0;
    bool any = false;
    // Reading one character at a time stops right after the newline, leaving the rest of standard
    // input unread.
    while (std::cin.get(c)) {
        any = true;
        if (c == '\n') break;
        // The check comes before the append, so a line of exactly kMaxSecretLine characters is
        // still accepted.
        if (line.size() == kMaxSecretLine) throw std::runtime_error(what + ": the line on standard input is too long");
        line.push_back(c);
    }
    // Only input already at its end gives nullopt; an empty line gives an empty string.
    if (!any) return std::nullopt;
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Only spaces and tabs count as blanks; an all-blank text gives an empty view.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::uint64_t> parse_cell_positions(std::string_view text) {
    if (trimmed(text).empty()) throw std::runtime_error("no cell positions given (write them as 3,17,42)");
    std::vector<std::uint64_t> cells;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view field = trimmed(text.substr(0, comma));
        std::uint64_t cell = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), cell);
        // from_chars takes no sign and reports values past 2^64 - 1 as an error, so "-1", "+3" and
        // too-large numbers are refused, as is an empty field in "3,,4" or "3,"; e.g. " 3, 17 ,42"
        // gives 3, 17, 42, and repeats are kept.
        if (field.empty() || error != std::errc{} || end != field.data() + field.size()) {
            throw std::runtime_error("cells: \"" + std::string(field) +
                                     "\" is not a cell position (write them as 3,17,42)");
        }
        cells.push_back(cell);
        if (comma == std::string_view::npos) return cells;
        text.remove_prefix(comma + 1);
    }
}

std::string read_secret(const std::string& prompt, const std::string& what, Confirm confirm) {
    // Piped input ignores Confirm: one line is taken as it stands.
    if (!platform::standard_input_is_terminal()) {
        std::optional<std::string> line = next_input_line(what);
        if (!line) {
            throw std::runtime_error("no " + what + " on standard input: type them at a terminal, or pipe them in, " +
                                     "one line each");
        }
        return *line;
    }
    try {
        const std::optional<std::string> first = platform::read_unechoed_line(prompt, kMaxSecretLine);
        if (!first) throw std::runtime_error("no " + what + " typed; nothing was changed");
        if (confirm == Confirm::twice) {
            const std::optional<std::string> again = platform::read_unechoed_line("Again: ", kMaxSecretLine);
            // A second read that ends without a line counts as differing.
            if (again != first) throw std::runtime_error("the two " + what + " typed differ; nothing was changed");
        }
        return *first;
    } catch (const std::length_error&) {
        throw std::runtime_error(what + ": the line typed is too long");
    }
}

std::string secret_option_warning(const std::string& option) {
    return "warning: " + option +
           " shows its value to every user of this machine (in the process list) and keeps it in the shell "
           "history; leave it out to be asked for it, or pipe it to standard input\n";
}

}  // namespace gridkey::tool
