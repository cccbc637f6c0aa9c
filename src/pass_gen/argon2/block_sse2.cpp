// G with SSE2, which every x86-64 processor has: rotations by shifts.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {
namespace {

// Rotates each 64-bit word right by 24 with two shifts and an OR, since SSE2 has no byte shuffle;
// the left shift by 40 brings the low 24 bits back in at the top.
inline __m128i rotr24(__m128i x) { return _mm_or_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40)); }
inline __m128i rotr16(__m128i x) { return _mm_or_si128(_mm_srli_epi64(x, 16), _mm_slli_epi64(x, 48)); }
// Low word of the result is x's high word and high word is y's low word: immediate 1 takes element
// 1 of x and element 0 of y.
inline __m128i high_low(__m128i x, __m128i y) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 1));
}

#include "pass_gen/argon2/block_sse_rounds.inc"

}  // namespace

void fill_block_sse2(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                     const UpcomingReference* upcoming) {
    // The shared 128-bit rounds do all the work, built here with this file's rotations and
    // high_low.
    fill_block_128(prev, ref, next, xor_into_next, upcoming);
}

}  // namespace gridkey::pass_gen::argon2
