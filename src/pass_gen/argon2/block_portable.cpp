// G in plain 64-bit arithmetic: the path for any processor and compiler.
#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {
namespace {

constexpr std::uint64_t rotr(std::uint64_t word, unsigned bits) { return (word >> bits) | (word << (64 - bits)); }

// BlaMka: BLAKE2b's addition with the product of the low halves mixed in.
constexpr std::uint64_t blamka(std::uint64_t x, std::uint64_t y) {
    return x + y + 2 * (x & 0xffffffffULL) * (y & 0xffffffffULL);
}

void mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    a = blamka(a, b);
    d = rotr(d ^ a, 32);
    c = blamka(c, d);
    b = rotr(b ^ c, 24);
    a = blamka(a, b);
    d = rotr(d ^ a, 16);
    c = blamka(c, d);
    b = rotr(b ^ c, 63);
}

// The permutation P over 16 words of `state`, the k-th at state[at[k]].
void permute(std::uint64_t* state, const std::size_t (&at)[16]) {
    std::uint64_t v[16];
    for (int k = 0; k < 16; ++k) v[k] = state[at[k]];
    mix(v[0], v[4], v[8], v[12]);
    mix(v[1], v[5], v[9], v[13]);
    mix(v[2], v[6], v[10], v[14]);
    mix(v[3], v[7], v[11], v[15]);
    mix(v[0], v[5], v[10], v[15]);
    mix(v[1], v[6], v[11], v[12]);
    mix(v[2], v[7], v[8], v[13]);
    mix(v[3], v[4], v[9], v[14]);
    for (int k = 0; k < 16; ++k) state[at[k]] = v[k];
}

void fetch(const Block* block) {
#if defined(__GNUC__) || defined(__clang__)
    for (std::size_t offset = 0; offset < kBlockBytes; offset += 64) {
        __builtin_prefetch(reinterpret_cast<const char*>(block) + offset);
    }
#else
    (void)block;
#endif
}

}  // namespace

void fill_block_portable(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                         const UpcomingReference* upcoming) {
    // The block is an 8 x 8 matrix of 16-byte registers; P runs over each
    // row, then over each column (two adjacent words from each row).
    std::uint64_t state[kBlockWords];
    for (std::size_t i = 0; i < kBlockWords; ++i) state[i] = ref.words[i] ^ prev.words[i];
    for (std::size_t row = 0; row < 8; ++row) {
        std::size_t at[16];
        for (std::size_t k = 0; k < 16; ++k) at[k] = 16 * row + k;
        permute(state, at);
    }
    for (std::size_t column = 0; column < 8; ++column) {
        std::size_t at[16];
        for (std::size_t k = 0; k < 16; ++k) at[k] = 16 * (k / 2) + 2 * column + k % 2;
        permute(state, at);
        for (const std::size_t i : at) {
            const std::uint64_t out = state[i] ^ ref.words[i] ^ prev.words[i];
            next.words[i] = xor_into_next ? next.words[i] ^ out : out;
        }
        if (column == 0 && upcoming != nullptr) {
            if (const Block* block = upcoming->find(upcoming->context, next.words[0])) fetch(block);
        }
    }
}

}  // namespace gridkey::pass_gen::argon2
