#include "platform/heap.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace gridkey::platform {
namespace {

// An aligned block lies inside a larger block from malloc, with the address
// of that block stored just before it. The C runtime's own aligned blocks
// cannot be measured with the msvcrt.dll that mingw-w64 links against, and a
// block must be measured to be wiped.
void* outer_block(void* block) {
    void* outer = nullptr;
    std::memcpy(&outer, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    return outer;
}

}  // namespace

std::size_t usable_size(void* block) { return ::_msize(block); }

void* allocate_aligned(std::size_t size, std::size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    const std::size_t wanted = size + alignment + sizeof(void*);
    if (wanted < size) return nullptr;
    void* outer = std::malloc(wanted);
    if (outer == nullptr) return nullptr;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(outer) + sizeof(void*);
    void* block = reinterpret_cast<void*>((first + alignment - 1) & ~(std::uintptr_t{alignment} - 1));
    std::memcpy(static_cast<char*>(block) - sizeof(void*), &outer, sizeof(void*));
    return block;
}

void free_aligned(void* block) { std::free(outer_block(block)); }

std::size_t aligned_usable_size(void* block, std::size_t) {
    void* outer = outer_block(block);
    return ::_msize(outer) - static_cast<std::size_t>(static_cast<char*>(block) - static_cast<char*>(outer));
}

}  // namespace gridkey::platform
