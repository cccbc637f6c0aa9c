// Which sites of an opened list a url pattern finds: the walk of
// `find_login`, shared with `gridkey store search` so that the tool finds
// exactly what the service answers.
//
// Pure apart from the clock of the pattern's time limit; safe from any
// thread. Faults abandon (common/abandoned.h): an invalid or oversized
// pattern, a search past its time limit, a record whose url is not a string,
// and a matching record whose email, phone, uid or username is not a string
// (find_login could not answer it).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "store/site_list.h"

namespace gridkey::store {

// The positions in `list.records` of the records whose url the pattern
// finds anywhere, in list order. The pattern is compiled only once a record
// is reached: over an empty list any pattern finds nothing.
std::vector<std::size_t> find_sites(const SiteList& list, std::string_view pattern);

}  // namespace gridkey::store
