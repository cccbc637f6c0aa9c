#include "platform/heap.h"

#include <malloc.h>

namespace gridkey::platform {

std::size_t usable_size(void* block) { return ::_msize(block); }

void* allocate_aligned(std::size_t size, std::size_t alignment) {
    return ::_aligned_malloc(size == 0 ? 1 : size, alignment);
}

void free_aligned(void* block) { ::_aligned_free(block); }

std::size_t aligned_usable_size(void* block, std::size_t alignment) { return ::_aligned_msize(block, alignment, 0); }

}  // namespace gridkey::platform
