#include "common/wipe.h"

#include <cstring>

namespace gridkey {

void wipe(void* bytes, std::size_t size) {
    if (size == 0) return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(bytes, 0, size);
    // Tells the compiler the zeros are read, so the memset stays.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
#else
    volatile unsigned char* cursor = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) cursor[i] = 0;
#endif
}

// Not inlined, so its frame lies below the caller's; the array is as deep as
// the frames to be wiped were.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
void wipe_stack_below(std::size_t bytes) {
    constexpr std::size_t kStep = 16 * 1024;
    unsigned char frame[kStep];
    // The deeper frames first: as a tail call the recursion could reuse this one.
    if (bytes > kStep) wipe_stack_below(bytes - kStep);
    wipe(frame, sizeof frame);
}

}  // namespace gridkey
