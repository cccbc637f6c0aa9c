#include "platform/hash_memory.h"

#include <sys/mman.h>

namespace gridkey::platform {
namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages are touched instead
#endif
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
constexpr std::size_t kPageSize = 4096;

}  // namespace

std::optional<HashMemoryMapping> map_hash_memory(std::size_t bytes) {
    if (bytes > SIZE_MAX - kHugePageSize) return std::nullopt;
    HashMemoryMapping mapping;
    // Over-allocate so the start can sit on a huge-page boundary.
    mapping.base_size = bytes + kHugePageSize;
    void* base = ::mmap(nullptr, mapping.base_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return std::nullopt;
    mapping.base = base;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    mapping.data = reinterpret_cast<std::uint8_t*>((start + kHugePageSize - 1) & ~(kHugePageSize - 1));
    mapping.size = bytes;
    // Hints: without huge pages the hash is only slower; without the dump
    // exclusion a core file could carry the hash's secrets.
    ::madvise(mapping.data, mapping.size, MADV_HUGEPAGE);
    ::madvise(base, mapping.base_size, MADV_DONTDUMP);
    if (::madvise(mapping.data, mapping.size, MADV_POPULATE_WRITE) != 0) {
        for (std::size_t offset = 0; offset < mapping.size; offset += kPageSize) mapping.data[offset] = 0;
    }
    return mapping;
}

void unmap_hash_memory(const HashMemoryMapping& mapping) {
    if (mapping.base != nullptr) ::munmap(mapping.base, mapping.base_size);
}

}  // namespace gridkey::platform
