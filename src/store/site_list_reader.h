// Taking the opened outer record of a credential file apart: every site
// record's inner record is opened with the inner key source, its `encrypted`
// member is replaced by the eight members of its record secret
// (store/format.h), and the result becomes a SiteList.
//
// The usual list, as `gridkey store` and any writer of compact sorted JSON
// produce it, is read by a hand-written scanner in one pass; any other
// layout goes through the general JSON reader, with the same result. Pure
// apart from the decryption; safe from any thread. A fault in the list or in
// any record abandons the request (common/abandoned.h).
#pragma once

#include <optional>
#include <string_view>

#include "store/site_list.h"

namespace gridkey::store {

SiteList read_site_list(std::string_view outer_text, std::string_view inner_key_source);

// The two readers on their own, so that tests can hold one against the
// other. The scanner gives nullopt for anything it does not take (it never
// abandons); the general reader takes every valid list.
std::optional<SiteList> scan_plain_site_list(std::string_view outer_text, std::string_view inner_key_source);
SiteList parse_any_site_list(std::string_view outer_text, std::string_view inner_key_source);

}  // namespace gridkey::store
