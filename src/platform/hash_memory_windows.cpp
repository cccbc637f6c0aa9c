#include "platform/hash_memory.h"

#include <windows.h>

namespace gridkey::platform {
namespace {

constexpr std::size_t kPageSize = 4096;

// Large pages need SeLockMemoryPrivilege enabled in the process token. It is
// enabled here only if the token already holds it; nothing is granted.
bool enable_lock_memory_privilege() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = ::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
                   ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                   ::GetLastError() == ERROR_SUCCESS;  // ERROR_NOT_ALL_ASSIGNED: the token lacks it
    ::CloseHandle(token);
    return enabled;
}

std::optional<HashMemoryMapping> map_large_pages(std::size_t bytes) {
    const SIZE_T large_page = ::GetLargePageMinimum();
    if (bytes == 0 || large_page == 0 || bytes > SIZE_MAX - large_page || !enable_lock_memory_privilege()) {
        return std::nullopt;
    }
    const std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
    void* base = ::VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    if (base == nullptr) return std::nullopt;
    // Large pages are resident and locked from the start.
    return HashMemoryMapping{base, rounded, static_cast<std::uint8_t*>(base), bytes};
}

}  // namespace

std::optional<HashMemoryMapping> map_hash_memory(std::size_t bytes) {
    if (auto large = map_large_pages(bytes)) return large;
    void* base = ::VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return std::nullopt;
    auto* data = static_cast<std::uint8_t*>(base);
    // Committed pages are still faulted in on first touch; do it now, not
    // inside the hash.
    for (std::size_t offset = 0; offset < bytes; offset += kPageSize) data[offset] = 0;
    return HashMemoryMapping{base, bytes == 0 ? 1 : bytes, data, bytes};
}

void unmap_hash_memory(const HashMemoryMapping& mapping) {
    if (mapping.base != nullptr) ::VirtualFree(mapping.base, 0, MEM_RELEASE);
}

}  // namespace gridkey::platform
