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

}  // namespace gridkey
