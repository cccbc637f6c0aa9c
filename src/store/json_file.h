// Reading one JSON file of the storage root. Blocking; safe from any thread.
// A missing, unreadable, non-UTF-8 or invalid file abandons the request with
// "Err: <what>: ..." (common/abandoned.h).
#pragma once

#include <string_view>

#include "common/json.h"

namespace gridkey::store {

Json read_json_file(std::string_view path, std::string_view what);

}  // namespace gridkey::store
