// The "date" header value (IMF-fixdate, always GMT). Pure; current_http_date
// keeps one cached text per thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace gridkey::shell {

std::string http_date(std::time_t when);

// http_date for now, formatted at most once a second per thread.
std::string_view current_http_date();

}  // namespace gridkey::shell
