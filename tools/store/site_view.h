// How `gridkey store` shows sites: the members a listing names (never a
// password unless asked for), as JSON for scripts or as text for a person.
// Texts come from stored lists that other software may have written, so the
// text forms show control characters as escapes rather than send them to a
// terminal. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey::tool {

// {uid, url, username, email, phone, complexity, length, chosen_password}:
// the first seven copied from the record (null where it has none; `length`
// is its passLength), and whether its `pass` is a mask other than "0".
Json site_summary(const Json& record);

// The text with every control character written as an escape (\n, \t,
// \x1b, \u0085...), and then backslashes doubled, so that it shows as one
// line and does nothing to the terminal; text without them as it is.
std::string printable(std::string_view text);

// Whether printable() changes `text`.
bool needs_escapes(std::string_view text);

// One row per record under a header, in columns.
std::string site_table(const Json& records);

// One "name: value" line per member of the summary, then the password.
std::string site_details(const Json& record, const std::optional<std::string>& password);

}  // namespace gridkey::tool
