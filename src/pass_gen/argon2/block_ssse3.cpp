// G with SSSE3: byte shuffles for the 24- and 16-bit rotations.
#include <tmmintrin.h>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {
namespace {

// In each 8-byte word, output byte i takes input byte i + 3 (wrapping inside the word), which is a
// 24-bit right rotation in one shuffle instead of two shifts.
inline __m128i rotr24(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
}
inline __m128i rotr16(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
}
// alignr takes bytes 8 to 23 of y:x, which is x's high word followed by y's low word, the same
// pair the SSE2 shuffle gives.
inline __m128i high_low(__m128i x, __m128i y) { return _mm_alignr_epi8(y, x, 8); }

#include "pass_gen/argon2/block_sse_rounds.inc"

}  // namespace

void fill_block_ssse3(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                     const UpcomingReference* upcoming) {
    fill_block_128(prev, ref, next, xor_into_next, upcoming);
}

}  // namespace gridkey::pass_gen::argon2
