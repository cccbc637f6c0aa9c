// Every block that operator new hands out is wiped when it is freed, so the
// copies that strings, vectors and JSON values leave behind as they grow,
// move and die (decrypted requests, answers, secrets, cell strings, key-file
// texts, site passwords) never stay in freed memory. Linked into each
// executable; the blocks come from the C library's heap as before.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "common/wipe.h"
#include "platform/heap.h"

namespace {

void* allocate(std::size_t size) {
    // A zero-byte request is rounded up to one byte because malloc(0) may return null, and a null
    // here would be taken as failure and throw bad_alloc.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Blocks from the platform's aligned allocator must go back through the aligned release below,
// never through std::free.
void* allocate(std::size_t size, std::align_val_t alignment) {
    void* block = gridkey::platform::allocate_aligned(size, static_cast<std::size_t>(alignment));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    // The wipe covers the block's usable size as the platform reports it, not the size that was
    // requested, so any spare bytes the heap handed out are wiped too.
    gridkey::wipe(block, gridkey::platform::usable_size(block));
    std::free(block);
}

void release(void* block, std::align_val_t alignment) noexcept {
    if (block == nullptr) return;
    // The aligned usable size needs the same alignment the block was allocated with, which the
    // aligned delete forms pass along.
    gridkey::wipe(block, gridkey::platform::aligned_usable_size(block, static_cast<std::size_t>(alignment)));
    gridkey::platform::free_aligned(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms reuse the throwing path and turn bad_alloc into the null return that the
// standard requires of them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Array forms simply forward to the scalar ones, since blocks are wiped and freed the same way
// whether or not they hold arrays.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// The size the caller passes is ignored because the wipe already uses the usable size that the
// heap reports.
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
// The nothrow deletes run when a constructor throws after a nothrow new, and they must wipe just
// like the ordinary ones.
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
// Every aligned delete must route to the aligned release, because its block came from
// allocate_aligned and not from malloc.
void operator delete(void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete[](void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
