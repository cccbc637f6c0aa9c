// The storage root's index.json, whose text is opaque to the service.
// Blocking; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::store {

// Whether R/index.json exists (a file or a folder of that name counts).
bool index_exists(std::string_view root);

// The whole text of R/index.json, unparsed. Missing, unreadable or not UTF-8
// abandons the request ("Err: index.json: ...").
std::string read_index_text(std::string_view root);

}  // namespace gridkey::store
