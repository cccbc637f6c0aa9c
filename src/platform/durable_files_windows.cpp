#include "platform/durable_files.h"

#include <stdexcept>
#include <utility>

#include <windows.h>

#include "platform/wide_text_windows.h"

namespace gridkey::platform {
namespace {

[[noreturn]] void fail(const std::string& step, const std::string& path, DWORD error = ::GetLastError()) {
    throw std::runtime_error(step + " " + path + ": " + system_error_text(error));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // Closes now, so that a failure to close can be reported.
    bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE handle_;
};

}  // namespace

void write_new_file(const std::string& path, std::string_view content) {
    // Others may read it while it is written, but not change or remove it.
    Handle file(::CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) fail("cannot create", path);
    while (!content.empty()) {
        const DWORD want = content.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file.get(), content.data(), want, &written, nullptr)) fail("cannot write", path);
        content.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file.get())) fail("cannot flush", path);
    if (!file.close()) fail("cannot close", path);
}

void rename_replacing(const std::string& from, const std::string& to) {
    // Write-through: the call returns once the new name is on disk, which
    // is what flushing the folder gives on Linux.
    if (!::MoveFileExW(wide_text(from).c_str(), wide_text(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("cannot replace", to);
    }
}

void flush_folder(const std::string&) {
    // Windows has no flush of a folder's entries for ordinary programs; the
    // file system journals them, and renames write through (above).
}

void create_private_folder(const std::string& path) {
    if (!::CreateDirectoryW(wide_text(path).c_str(), nullptr)) fail("cannot create the folder", path);
}

void remove_file(const std::string& path) {
    if (::DeleteFileW(wide_text(path).c_str())) return;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail("cannot remove", path, error);
}

}  // namespace gridkey::platform
