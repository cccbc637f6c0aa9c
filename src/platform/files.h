// Plain blocking file-system calls, one implementation per system
// (files_linux.cpp, files_windows.cpp). Paths are UTF-8 and used exactly as
// given: nothing is trimmed or normalised, and a path holding a NUL byte
// names no file (it would otherwise be cut short at the NUL by the system).
//
// Safe from any thread. Failures abandon the request with
// "Err: <what>: <reason>" (common/abandoned.h).
#pragma once

#include <string>
#include <string_view>

namespace gridkey::platform {

// Whether the metadata of `path` can be read (a file or a folder counts).
bool path_exists(std::string_view path);

// The whole file as UTF-8 text. A missing, unreadable or non-UTF-8 file
// abandons the request.
std::string read_text_file(std::string_view path, std::string_view what);

// Creates the file if needed, then replaces its whole content.
void write_whole_file(std::string_view path, std::string_view content, std::string_view what);

}  // namespace gridkey::platform
