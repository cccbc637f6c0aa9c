// Zeroing that the compiler may not drop as a dead store, for memory that held
// secrets. Safe from any thread on memory that thread owns; cannot fail.
//
// Every block the heap hands out is also wiped when it is freed (see
// src/wiped_heap.cpp), so these are for what is not freed: arrays on the
// stack and buffers that are reused in place.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace gridkey {

void wipe(void* bytes, std::size_t size);

// Zeroes `bytes` of the calling thread's stack below the caller's frame,
// where the frames of the functions it called left their locals. For
// threads that ran a derivation: glibc keeps the stacks of ended threads for
// new ones, with their contents.
void wipe_stack_below(std::size_t bytes);

// Enough for the deepest derivation: the slow hash and the big-number
// arithmetic, which takes its temporaries from the stack.
inline constexpr std::size_t kDerivationStackBytes = 256 * 1024;

// The whole object, for plain values such as digests and key arrays.
template <typename T>
void wipe_object(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    wipe(&value, sizeof value);
}

// Wipes plain values when the scope ends, however it ends.
template <typename... T>
class WipeAtScopeEnd {
public:
    explicit WipeAtScopeEnd(T&... values) : values_(values...) {}
    ~WipeAtScopeEnd() {
        std::apply([](auto&... value) { (wipe_object(value), ...); }, values_);
    }
    WipeAtScopeEnd(const WipeAtScopeEnd&) = delete;
    WipeAtScopeEnd& operator=(const WipeAtScopeEnd&) = delete;

private:
    std::tuple<T&...> values_;
};

}  // namespace gridkey
