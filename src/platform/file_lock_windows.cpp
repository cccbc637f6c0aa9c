/*
 * Windows lock: the file is opened with full sharing, then LockFileEx takes an exclusive lock over
 * the whole byte range, waiting until it is granted; the deleter's CloseHandle releases it.
 */
#include "platform/file_lock.h"

#include <system_error>

#include <windows.h>

namespace gridkey::platform {

struct LockedFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Converts UTF-8 to UTF-16 in two passes, sizing then filling; invalid UTF-8 throws, and an empty
// string returns early since a zero-length conversion fails.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw std::system_error(ERROR_NO_UNICODE_TRANSLATION, std::system_category(), text);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                          length);
    return result;
}

// Must run right after the failing call, before anything resets the last error.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

}  // namespace

void LockedFileDeleter::operator()(LockedFile* file) const {
    ::CloseHandle(file->handle);  // releases the lock
    delete file;
}

FileLock lock_file(const std::string& path) {
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail("cannot open the lock file " + path);
    // Wrapped before locking, so a failed lock still closes the handle.
    FileLock lock{new LockedFile{handle}};
    OVERLAPPED whole_file{};
    // A zero offset and MAXDWORD in both length halves cover every byte, whatever the file's size.
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) fail("cannot lock " + path);
    return lock;
}

}  // namespace gridkey::platform
