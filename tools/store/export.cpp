/*
 * Builds the export CSV from an opened account's decrypted records: a header, then one row per
 * record in list order. When passwords are asked for, each site's current password is derived from
 * its record and the account's hash_two. A record with no derivable password still gets a row,
 * with an empty password field and a note naming its uid and url.
 */
#include "tools/store/export.h"

#include "tools/store/csv.h"
#include "tools/store/sign_in.h"
#include "tools/store/site_view.h"

namespace gridkey::tool {
namespace {

// Strings as they are; a member the record lacks as an empty field; any
// other value as its JSON text.
std::string field_of(const Json& record, const char* name) {
    const Json& value = member(record, name);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return json_text(value);
}

}  // namespace

ExportedSites export_sites(const OpenedAccount& account, bool with_passwords) {
    ExportedSites exported;
    std::vector<std::string> header = {"url", "username", "email", "phone"};
    // The password column goes into the header only when passwords are exported, and the rows
    // follow the same rule, so every line has the same number of fields.
    if (with_passwords) header.push_back("password");
    exported.csv = csv_line(header);
    for (const Json& record : account.records) {
        std::vector<std::string> fields;
        for (const char* name : {"url", "username", "email", "phone"}) fields.push_back(field_of(record, name));
        if (with_passwords) {
            const std::optional<std::string> password =
                site_password_of(record, kCurrentPassword, account.secrets.hash_two);
            // The note is added but the row is kept, so the exported list still has every site.
            if (!password) {
                exported.notes.push_back("site " + printable(field_of(record, "uid")) + " (" +
                                         printable(field_of(record, "url")) +
                                         "): the service derives no password for it; its password field is empty");
            }
            fields.push_back(password.value_or(""));
        }
        exported.csv += csv_line(fields);
    }
    return exported;
}

}  // namespace gridkey::tool
