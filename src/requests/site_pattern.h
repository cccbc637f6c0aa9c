// The url pattern of `find_login`: compiled once per request, then searched
// anywhere in each record's url.
//
// The pattern is outside input and runs over every stored site while all
// other requests wait, so compiling it is where its cost is bounded. Pure;
// safe from any thread.
#pragma once

#include <memory>
#include <string_view>

#include <re2/re2.h>

namespace gridkey::requests {

// The compiled pattern: UTF-8, case-sensitive, errors not logged. An invalid
// pattern abandons the request.
std::unique_ptr<RE2> compile_site_pattern(std::string_view pattern);

// Whether `pattern` occurs anywhere in `url`.
bool pattern_found_in(const RE2& pattern, std::string_view url);

}  // namespace gridkey::requests
