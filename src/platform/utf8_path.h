// UTF-8 text to std::filesystem::path and back, the same on every system.
//
// A path built from a plain std::string is read in the system's narrow
// encoding, which on Windows is the ANSI code page, not UTF-8: a folder
// named "Schlüssel" would become another name, or none. Going through
// char8_t makes the conversion UTF-8 everywhere (on Linux it copies the
// bytes). Pure functions, safe from any thread. On Windows, text that is not
// UTF-8 makes utf8_path throw std::filesystem::filesystem_error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gridkey::platform {

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace gridkey::platform
