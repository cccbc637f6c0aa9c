// Bringing logins over from a CSV export: one site per row, each row's
// password becoming the site's chosen password (a `pass` mask over its
// derived password, tools/store/password_fit.h).
//
// The whole file is one change: a row that cannot be read refuses the
// import with its line number and nothing is written. A row whose password
// no site password can hold (longer than 128 characters) is not imported
// and is reported; its password is never cut. One thread; failures throw
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/store/opened_account.h"

namespace gridkey::tool {

struct ImportRow {
    std::size_t line = 0;
    std::string url, username, email, phone, password;
};

// The rows of a CSV text whose first line names its columns, in any case:
// `url` and `password` are required, `username`, `email` and `phone` taken
// when present; any other column (a name, a note, times...) is ignored. So
// name,url,username,password and url,username,password both read, and so
// does what `gridkey store export --passwords` writes. Throws CsvError (with
// the line) for an unreadable line, a row whose field count differs from the
// header's, text that is not UTF-8, or a row without a url.
std::vector<ImportRow> read_import_rows(std::string_view csv_text);

struct ImportedSite {
    std::size_t line = 0;
    std::string uid;
    std::string url;
};

struct SkippedRow {
    std::size_t line = 0;
    std::string url;
    std::string reason;
};

struct ImportResult {
    std::vector<ImportedSite> imported;
    std::vector<SkippedRow> not_imported;
    std::uint64_t extension_ver = 0;  // the list's version after the import
};

// Opens the account with `cells`, appends the rows' sites (complexity 1,
// length 20 or the password's own length if longer) and saves the list once.
// With no site to add nothing is written.
ImportResult import_sites(const AccountAccess& access, const std::vector<std::uint64_t>& cells,
                          const std::vector<ImportRow>& rows, const StepHook& before_step = {});

}  // namespace gridkey::tool
