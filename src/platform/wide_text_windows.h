// UTF-8 and the UTF-16 of the Windows wide-character calls, for the
// platform's Windows files only. Pure functions, safe from any thread.
// wide_text throws std::runtime_error for text that is not UTF-8 or holds a
// NUL byte (a path cut short at the NUL would name another file).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <windows.h>

namespace gridkey::platform {

inline std::wstring wide_text(std::string_view text) {
    if (text.empty()) return {};
    if (text.find('\0') != std::string_view::npos) throw std::runtime_error("a path holds a NUL byte");
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw std::runtime_error("not UTF-8 text: " + std::string(text));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

inline std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
    return text;
}

// "<message> (system error N)" for an error code from GetLastError.
inline std::string system_error_text(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text(message ? message : L"", length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.remove_suffix(1);
    std::string result = utf8_from_wide(text);
    if (message) ::LocalFree(message);
    if (result.empty()) return "system error " + std::to_string(code);
    return result + " (system error " + std::to_string(code) + ")";
}

}  // namespace gridkey::platform
