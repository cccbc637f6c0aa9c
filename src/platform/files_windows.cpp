/*
 * Windows file calls: each path is converted to UTF-16 by wide_path, whose empty result makes the
 * call report failure, and reads and writes go through ReadFile and WriteFile in pieces of at most
 * 1 GiB, since their counts are DWORDs.
 */
#include "platform/files.h"

#include <windows.h>

#include <string>

#include "common/abandoned.h"
#include "common/utf8.h"

namespace gridkey::platform {
namespace {

[[noreturn]] void fail(std::string_view what, std::string_view reason) {
    abandon("Err: " + std::string(what) + ": " + std::string(reason));
}

// The path for the wide-character calls; empty when it is not UTF-8 or holds
// a NUL byte, so that it names no file.
std::wstring wide_path(std::string_view path) {
    // Returns early on empty, since a zero-length conversion would fail, and on a NUL byte, where
    // the wide calls would cut the path short.
    if (path.empty() || path.find('\0') != std::string_view::npos) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                             nullptr, 0);
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 give 0 here.
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                          length);
    return wide;
}

// Gives only the numeric last-error code, so it must run before another call resets it.
std::string last_error_text() { return "system error " + std::to_string(::GetLastError()); }

class OpenFile {
public:
    explicit OpenFile(HANDLE handle) : handle_(handle) {}
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

bool path_exists(std::string_view path) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    return ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info) != 0;
}

std::string read_text_file(std::string_view path, std::string_view what) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) fail(what, "no such file");
    // Sharing write and delete lets other processes change or remove the file while it is read.
    const OpenFile file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle() == INVALID_HANDLE_VALUE) fail(what, last_error_text());
    std::string content;
    LARGE_INTEGER size{};
    // Size plus one, as on Linux: a file read whole by the first call ends on a zero read without
    // a resize; a failed size query or an empty file starts at 4096.
    content.resize(::GetFileSizeEx(file.handle(), &size) && size.QuadPart > 0
                       ? static_cast<std::size_t>(size.QuadPart) + 1
                       : 4096);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const std::size_t room = content.size() - used;
        DWORD got = 0;
        const DWORD want = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
        if (!::ReadFile(file.handle(), content.data() + used, want, &got, nullptr)) fail(what, "read failed");
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        used += got;
    }
    content.resize(used);
    if (!is_valid_utf8(content)) fail(what, "not UTF-8 text");
    return content;
}

void write_whole_file(std::string_view path, std::string_view content, std::string_view what) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) fail(what, "not a usable path");
    // CREATE_ALWAYS creates the file or truncates an existing one; readers may share it, writers
    // may not.
    const OpenFile file(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle() == INVALID_HANDLE_VALUE) fail(what, last_error_text());
    while (!content.empty()) {
        const DWORD want = content.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file.handle(), content.data(), want, &written, nullptr)) fail(what, "write failed");
        // A partial write advances by what was written, and the loop asks again for the rest.
        content.remove_prefix(written);
    }
}

}  // namespace gridkey::platform
