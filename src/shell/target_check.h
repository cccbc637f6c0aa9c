// Byte rules for the request-target, checked after the HTTP parse.
#pragma once

#include <optional>
#include <string_view>

namespace gridkey::shell {

struct CheckedTarget {
    std::string_view path;    // up to the first "?" or "#"
    std::string_view target;  // path and query, with "#" and all after it dropped
};

// Views into `raw`, or nullopt when a byte of the path or the query is not
// allowed there (the request then gets 400). What follows "#" is dropped
// unread.
std::optional<CheckedTarget> check_target(std::string_view raw);

}  // namespace gridkey::shell
