// Comma-separated values as password exports write them: fields separated by
// commas, rows by line feeds (or CR LF); a field in double quotes may hold
// commas, line breaks and doubled quotes. Pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::tool {

struct CsvRow {
    std::size_t line = 0;  // where the row starts, from 1
    std::vector<std::string> fields;
};

// A fault in the text, with the line it is on.
struct CsvError : std::runtime_error {
    CsvError(std::size_t line, const std::string& what);
    std::size_t line;
};

// Every row of `text`, in order. A byte order mark at the start is skipped
// and blank lines are no rows. Throws CsvError for a quote that is not
// closed, text after a closing quote, or a quote inside an unquoted field.
std::vector<CsvRow> read_csv(std::string_view text);

// One row and its line feed: fields quoted where they hold a comma, a
// quote, a line break, or blanks at either end.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace gridkey::tool
