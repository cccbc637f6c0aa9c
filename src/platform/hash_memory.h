// Working memory for the slow hashes: one mapping, resident before the hash
// starts, kept out of crash dumps where the system allows, and handed back
// whole when released.
//
// Large pages are used where the system grants them (Linux: transparent huge
// pages advised on a 2 MiB aligned start; Windows: only if the process holds
// the lock-memory privilege), normal pages otherwise. A mapping belongs to
// one owner; the calls are safe from any thread. Failure to map is reported
// as nullopt; release cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gridkey::platform {

struct HashMemoryMapping {
    void* base = nullptr;         // what the system handed out
    std::size_t base_size = 0;
    std::uint8_t* data = nullptr;  // the usable start, at least 64-byte aligned
    std::size_t size = 0;         // usable bytes from data, at least as many as asked for
};

std::optional<HashMemoryMapping> map_hash_memory(std::size_t bytes);
void unmap_hash_memory(const HashMemoryMapping& mapping);

}  // namespace gridkey::platform
