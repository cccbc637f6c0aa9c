// The "date" header value (IMF-fixdate, always GMT). Pure; current_http_date
// keeps one cached text per thread.
#pragma once

#include <ctime>
#include <string>

namespace gridkey::shell {

std::string http_date(std::time_t when);

// http_date for now, formatted at most once a second per thread.
const std::string& current_http_date();

}  // namespace gridkey::shell
