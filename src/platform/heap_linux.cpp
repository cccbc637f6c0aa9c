/*
 * Serves the heap calls from glibc: sizes come from malloc_usable_size, and blocks from
 * posix_memalign are freed with plain free.
 */
#include "platform/heap.h"

#include <cstdlib>

#include <malloc.h>

namespace gridkey::platform {

std::size_t usable_size(void* block) { return ::malloc_usable_size(block); }

void* allocate_aligned(std::size_t size, std::size_t alignment) {
    void* block = nullptr;
    // posix_memalign refuses alignments below sizeof(void*).
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    return ::posix_memalign(&block, alignment, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

void free_aligned(void* block) { std::free(block); }

std::size_t aligned_usable_size(void* block, std::size_t) { return ::malloc_usable_size(block); }

}  // namespace gridkey::platform
