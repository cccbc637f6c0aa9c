/*
 * Parses CSV text into rows, each with the line it starts on, and formats one row back with
 * quoting where it is needed. read_csv walks the text with a single index: it reads one field,
 * quoted or plain, then takes a comma as the start of the next field or a line ending as the end
 * of the row. Lines are counted all the way through, including those inside quoted fields, so each
 * row and each error names the line where it begins.
 */
#include "tools/store/csv.h"

namespace gridkey::tool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Moves `at` past one line ending (CR LF, LF or a lone CR).
void skip_line_end(std::string_view text, std::size_t& at) {
    // Called only when `at` is on a CR or LF inside the text. A CR followed by an LF is taken as
    // one ending, so "a\r\nb" spans two lines, not three.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++at;
}

bool needs_quotes(std::string_view field) {
    if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    // Fields with a blank or a tab at either end are quoted too, so a reader that trims unquoted
    // fields still gets them back whole.
    return !field.empty() && (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' ||
                              field.back() == '\t');
}

}  // namespace

CsvError::CsvError(std::size_t line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}

std::vector<CsvRow> read_csv(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::vector<CsvRow> rows;
    std::size_t at = 0;
    std::size_t line = 1;
    while (at < text.size()) {
        if (is_line_end(text[at])) {  // a blank line
            skip_line_end(text, at);
            ++line;
            continue;
        }
        CsvRow row{line, {}};
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                const std::size_t opened_on = line;
                ++at;
                for (;;) {
                    if (at == text.size()) throw CsvError(opened_on, "a quoted field is not closed");
                    const char c = text[at++];
                    if (c == '"') {
                        if (at < text.size() && text[at] == '"') {
                            field.push_back('"');
                            ++at;
                            continue;
                        }
                        break;
                    }
                    // Line breaks inside a quoted field stay in the field but are still counted.
                    // An LF counts, and a CR counts only when no LF follows it, so a CR LF pair
                    // counts once.
                    if (c == '\n' || (c == '\r' && (at == text.size() || text[at] != '\n'))) ++line;
                    field.push_back(c);
                }
                // After a closing quote only a comma, a line ending or the end of the text may
                // follow, so "ab"c is refused.
                if (at < text.size() && text[at] != ',' && !is_line_end(text[at])) {
                    throw CsvError(line, "text after the closing quote of a field");
                }
            } else {
                while (at < text.size() && text[at] != ',' && !is_line_end(text[at])) {
                    if (text[at] == '"') throw CsvError(line, "a quote inside a field that does not start with one");
                    field.push_back(text[at++]);
                }
            }
            row.fields.push_back(std::move(field));
            // A comma always starts another field, so a,b, gives three fields, the last one empty.
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size()) {
            skip_line_end(text, at);
            ++line;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        if (!needs_quotes(fields[i])) {
            out += fields[i];
            continue;
        }
        out += '"';
        for (const char c : fields[i]) {
            // Each quote inside a quoted field is doubled: a"b is written as "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out + "\n";
}

}  // namespace gridkey::tool
