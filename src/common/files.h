// Plain blocking file-system calls. Paths are used exactly as given.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey {

// Whether the metadata of `path` can be read (a file or a folder counts).
bool path_exists(const std::string& path);

// Reads the whole file as UTF-8 text. A missing, unreadable or non-UTF-8
// file abandons the request with "Err: <what>: <reason>".
std::string read_text_file(const std::string& path, std::string_view what);

// read_text_file, then parse_json.
Json read_json_file(const std::string& path, std::string_view what);

// Creates the file if needed, then replaces its whole content. Failure
// abandons the request.
void write_whole_file(const std::string& path, std::string_view content, std::string_view what);

}  // namespace gridkey
