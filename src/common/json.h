// JSON values as the service reads and writes them: objects keep their
// members sorted by name, and written text is compact. Pure functions; safe
// from any thread. Failures abandon the request (common/abandoned.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gridkey {

using Json = nlohmann::json;

// Nesting deeper than this is refused: the library's writer and destructor
// recurse, so unbounded outside input could exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

// Parses one JSON value; surrounding whitespace is allowed, anything else
// (a leading byte order mark included) is an error. Invalid JSON abandons
// the request with "Err: <what>: invalid JSON".
Json parse_json(std::string_view text, std::string_view what);

// Same rules, but reports failure instead of abandoning; `out` is left
// untouched then.
bool try_parse_json(std::string_view text, Json& out);

// The library's reader skips a UTF-8 byte order mark; JSON text has none, so
// readers refuse text that starts with one.
bool starts_with_byte_order_mark(std::string_view text);

// Compact text with members sorted by name, non-ASCII written as UTF-8.
std::string json_text(const Json& value);

// The member `name` of `value`, or null when `value` is not an object or has
// no such member.
const Json& member(const Json& value, std::string_view name);

// Typed reads that abandon the request with "<what> is not a ..." otherwise.
const std::string& require_string(const Json& value, std::string_view what);
std::uint64_t require_unsigned(const Json& value, std::string_view what);

}  // namespace gridkey
