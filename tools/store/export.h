// The sites of an opened account as CSV: url, username, email and phone, and
// with passwords each site's password exactly as password_gen answers it.
// What `gridkey store import` reads back. Pure; one thread.
#pragma once

#include <string>
#include <vector>

#include "tools/store/opened_account.h"

namespace gridkey::tool {

struct ExportedSites {
    std::string csv;                   // a header line, then one line per site in list order
    std::vector<std::string> notes;    // sites the service derives no password for (their field is empty)
};

ExportedSites export_sites(const OpenedAccount& account, bool with_passwords);

}  // namespace gridkey::tool
