// G with AVX2: two independent permutations side by side, one in each
// 128-bit half of the registers. Compiled with -mavx2 and only ever called
// after the processor has reported AVX2; for that reason this file uses no
// inline function of the standard library (the linker could keep this file's
// copy of it for the whole program).
#include <immintrin.h>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {
namespace {

inline __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
inline __m256i rotr24(__m256i x) {
    const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,  //
                                           3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr16(__m256i x) {
    const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,  //
                                           2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr63(__m256i x) { return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x)); }

// In each 128-bit half: (high word of x, low word of y).
inline __m256i high_low(__m256i x, __m256i y) { return _mm256_alignr_epi8(y, x, 8); }

inline __m256i blamka(__m256i x, __m256i y) {
    const __m256i product = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(product, product));
}

inline void mix(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    a = blamka(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = blamka(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// Two permutations P at once: in each half, s0 = (v0, v1), ..., s7 = (v14, v15).
inline void permute(__m256i& s0, __m256i& s1, __m256i& s2, __m256i& s3, __m256i& s4, __m256i& s5, __m256i& s6,
                    __m256i& s7) {
    mix(s0, s2, s4, s6);
    mix(s1, s3, s5, s7);
    __m256i b_first = high_low(s2, s3), b_second = high_low(s3, s2);
    __m256i d_first = high_low(s7, s6), d_second = high_low(s6, s7);
    mix(s0, b_first, s5, d_first);
    mix(s1, b_second, s4, d_second);
    s2 = high_low(b_second, b_first);
    s3 = high_low(b_first, b_second);
    s6 = high_low(d_first, d_second);
    s7 = high_low(d_second, d_first);
}

inline void fetch(const Block* block) {
    for (int offset = 0; offset < static_cast<int>(kBlockBytes); offset += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(block) + offset, _MM_HINT_T0);
    }
}

}  // namespace

void fill_block_avx2(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                     const UpcomingReference* upcoming) {
    const __m128i* prev_128 = reinterpret_cast<const __m128i*>(prev.words);
    const __m128i* ref_128 = reinterpret_cast<const __m128i*>(ref.words);
    const __m256i* prev_256 = reinterpret_cast<const __m256i*>(prev.words);
    const __m256i* ref_256 = reinterpret_cast<const __m256i*>(ref.words);
    __m256i* next_256 = reinterpret_cast<__m256i*>(next.words);

    // The block as 8 rows of 8 16-byte registers, kept here in that layout.
    alignas(32) __m128i state[64];
    __m256i* state_256 = reinterpret_cast<__m256i*>(state);

    // Rows two at a time: row r in the low halves, row r + 1 in the high.
    for (int row = 0; row < 8; row += 2) {
        __m256i s[8];
        for (int j = 0; j < 8; ++j) {
            const int low = 8 * row + j, high = low + 8;
            const __m128i low_words = _mm_xor_si128(_mm_load_si128(ref_128 + low), _mm_load_si128(prev_128 + low));
            const __m128i high_words = _mm_xor_si128(_mm_load_si128(ref_128 + high), _mm_load_si128(prev_128 + high));
            s[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(low_words), high_words, 1);
        }
        permute(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        for (int j = 0; j < 8; ++j) {
            _mm_store_si128(state + 8 * row + j, _mm256_castsi256_si128(s[j]));
            _mm_store_si128(state + 8 * row + 8 + j, _mm256_extracti128_si256(s[j], 1));
        }
    }
    // Columns two at a time: one 32-byte load per row holds both.
    for (int column = 0; column < 8; column += 2) {
        __m256i s[8];
        for (int row = 0; row < 8; ++row) s[row] = _mm256_load_si256(state_256 + 4 * row + column / 2);
        permute(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        for (int row = 0; row < 8; ++row) {
            const int at = 4 * row + column / 2;
            __m256i out = _mm256_xor_si256(
                s[row], _mm256_xor_si256(_mm256_load_si256(ref_256 + at), _mm256_load_si256(prev_256 + at)));
            if (xor_into_next) out = _mm256_xor_si256(out, _mm256_load_si256(next_256 + at));
            _mm256_store_si256(next_256 + at, out);
        }
        if (column == 0 && upcoming != nullptr) {
            if (const Block* block = upcoming->find(upcoming->context, next.words[0])) fetch(block);
        }
    }
}

}  // namespace gridkey::pass_gen::argon2
