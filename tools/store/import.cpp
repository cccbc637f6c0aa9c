/*
 * Turns CSV export text into import rows, then adds them to an account as new sites in a single
 * save. read_import_rows finds the known columns by their header names and checks every row before
 * any account is opened. import_sites then takes the store lock, opens the account with the cells
 * and fits each row's password into a new record. Rows that do not fit are collected in the
 * result, and the list is saved once, only if at least one site was added.
 */
#include "tools/store/import.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "common/utf8.h"
#include "platform/file_lock.h"
#include "tools/store/csv.h"
#include "tools/store/password_fit.h"
#include "tools/store/root.h"
#include "tools/store/site.h"

namespace gridkey::tool {
namespace {

// The enum values index both kColumnNames and the positions array, and kColumns is their count.
enum Column { kUrl, kUsername, kEmail, kPhone, kPassword, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"url", "username", "email", "phone", "password"};

std::string lower_trimmed(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Cuts from the first to the last non-blank, so " URL " keeps "URL", which is then lowercased
    // to "url".
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Where each known column stands in the header.
std::array<std::optional<std::size_t>, kColumns> column_positions(const CsvRow& header) {
    std::array<std::optional<std::size_t>, kColumns> positions;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = lower_trimmed(header.fields[i]);
        for (std::size_t column = 0; column < kColumns; ++column) {
            if (name != kColumnNames[column]) continue;
            // A column named twice is refused rather than one copy being picked. Header fields
            // that match no known name are ignored.
            if (positions[column]) throw CsvError(header.line, "the header names " + name + " twice");
            positions[column] = i;
        }
    }
    for (const Column required : {kUrl, kPassword}) {
        if (!positions[required]) {
            throw CsvError(header.line, "the header names no " + std::string(kColumnNames[required]) +
                                            " column (it needs url and password)");
        }
    }
    return positions;
}

Json new_record(const ImportRow& row) {
    // Each record gets a fresh uid and salt, the default length and complexity, and a "0" mask;
    // fit_password then works on this record.
    const std::string salt = fresh_site_salt();
    return Json{{"uid", fresh_uid()},
                {"url", row.url},
                {"email", row.email},
                {"phone", row.phone},
                {"username", row.username},
                {"passLength", kDefaultLength},
                {"complexity", kDefaultComplexity},
                {"pass", "0"},
                {"salt", salt}};
}

}  // namespace

std::vector<ImportRow> read_import_rows(std::string_view csv_text) {
    const std::vector<CsvRow> rows = read_csv(csv_text);
    if (rows.empty()) throw CsvError(1, "no header line (the file is empty)");
    const auto positions = column_positions(rows.front());
    std::vector<ImportRow> read;
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        // Every row must have as many fields as the header, so a row missing a trailing field is
        // caught and reported with its line.
        if (row->fields.size() != rows.front().fields.size()) {
            const std::size_t fields = row->fields.size();
            throw CsvError(row->line, std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                                          " where the header names " + std::to_string(rows.front().fields.size()));
        }
        for (const std::string& field : row->fields) {
            if (!is_valid_utf8(field)) throw CsvError(row->line, "the row is not UTF-8 text");
        }
        // An optional column that is absent reads as an empty string. url and password are always
        // present once column_positions has passed.
        const auto field = [&](Column column) { return positions[column] ? row->fields[*positions[column]] : ""; };
        if (field(kUrl).empty()) throw CsvError(row->line, "the row has no url");
        read.push_back({row->line, field(kUrl), field(kUsername), field(kEmail), field(kPhone), field(kPassword)});
    }
    return read;
}

ImportResult import_sites(const AccountAccess& access, const std::vector<std::uint64_t>& cells,
                          const std::vector<ImportRow>& rows, const StepHook& before_step) {
    require_store(access.root);
    // The lock is held from opening to saving, so no other change can land between reading the
    // list and writing it.
    const platform::FileLock lock = lock_store(access.root);
    OpenedAccount account = open_account(access, cells);
    ImportResult result;
    for (const ImportRow& row : rows) {
        Json record = new_record(row);
        try {
            fit_password(record, kCurrentPassword, row.password, account.secrets.hash_two);
        } catch (const std::runtime_error& unfit) {
            result.not_imported.push_back({row.line, row.url, unfit.what()});
            continue;
        }
        keep_as_previous(record, record);
        result.imported.push_back({row.line, record["uid"], row.url});
        // Appended to the opened records, so the saved list is the old sites followed by the
        // imported ones in file order.
        account.records.push_back(std::move(record));
    }
    // With nothing imported no file is written, and the list's current version is reported.
    result.extension_ver = result.imported.empty() ? account.extension_ver
                                                   : save_site_list(account, account.records, before_step);
    return result;
}

}  // namespace gridkey::tool
