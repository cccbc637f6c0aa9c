// The C library's heap beneath operator new: how large a block really is,
// and blocks of a larger alignment, which Windows frees with a call of their
// own. Safe from any thread; nothing here throws.
#pragma once

#include <cstddef>

namespace gridkey::platform {

// The usable size of a block from std::malloc (at least what was asked for).
std::size_t usable_size(void* block);

// nullptr when out of memory. `alignment` is a power of two.
void* allocate_aligned(std::size_t size, std::size_t alignment);
void free_aligned(void* block);
std::size_t aligned_usable_size(void* block, std::size_t alignment);

}  // namespace gridkey::platform
