/*
 * Implements unkeyed BLAKE2b over a state the caller holds. blake2b_start mixes the digest length
 * into the chain. blake2b_add fills a 128-byte buffer and compresses a full buffer only when more
 * input follows, so the last block is left for blake2b_finish. That function counts the real tail
 * bytes, zero-pads, compresses with the final flag, copies digest_bytes of the little-endian chain
 * and wipes the state. variable_length_hash builds Argon2's H' from these calls, chaining digests
 * for outputs over 64 bytes.
 */
#include "pass_gen/argon2/blake2b.h"

#include <algorithm>
#include <cstring>

#include "common/wipe.h"

namespace gridkey::pass_gen::argon2 {
namespace {

// This table starts every chain and also fills v[8] to v[15] at the start of each compression.
constexpr std::array<std::uint64_t, 8> kInitialChain = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// There is one row per round: a row picks the message words for the eight mix calls, so twelve
// rows give twelve rounds.
constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

std::uint64_t load_le64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void store_le64(std::uint8_t* bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Only 32, 24, 16 and 63 are passed, so neither shift reaches 64, which would be undefined.
constexpr std::uint64_t rotr(std::uint64_t word, unsigned bits) { return (word >> bits) | (word << (64 - bits)); }

// mix folds two message words into the four state words a, b, c and d through add, xor and rotate
// by 32, 24, 16 and 63.
void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

void compress(Blake2bState& state, const std::uint8_t* block, bool last) {
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le64(block + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = state.chain[i];
        v[i + 8] = kInitialChain[i];
    }
    // The 128-bit count of bytes hashed so far goes into v[12] and v[13], and inverting v[14]
    // marks the final block.
    v[12] ^= state.counter_low;
    v[13] ^= state.counter_high;
    if (last) v[14] = ~v[14];
    // The first four calls mix the columns of the 4x4 state and the last four mix its diagonals.
    for (const auto& s : kSigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    // The chain takes the XOR of its old value with both halves of v.
    for (int i = 0; i < 8; ++i) state.chain[i] ^= v[i] ^ v[i + 8];
    wipe(m, sizeof m);
    wipe(v, sizeof v);
}

// This is a 128-bit add: if low was 2^64 - 10, adding 128 leaves low at 118 and carries 1 into
// high.
void count_bytes(Blake2bState& state, std::uint64_t bytes) {
    state.counter_low += bytes;
    if (state.counter_low < bytes) ++state.counter_high;
}

}  // namespace

Blake2bState blake2b_start(std::size_t digest_bytes) {
    Blake2bState state;
    state.digest_bytes = digest_bytes;
    state.chain = kInitialChain;
    // Parameter block: digest length, no key, fanout 1, depth 1.
    state.chain[0] ^= 0x01010000ULL ^ digest_bytes;
    return state;
}

void blake2b_add(Blake2bState& state, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A full buffer is compressed only once more input arrives: the last
        // block must be compressed with the final flag.
        if (state.buffered == kBlake2bBlockBytes) {
            count_bytes(state, kBlake2bBlockBytes);
            compress(state, state.buffer.data(), false);
            state.buffered = 0;
        }
        // With 100 bytes buffered and 50 left, take is 28; the next turn compresses the full
        // buffer and takes the remaining 22.
        const std::size_t take = std::min(left, kBlake2bBlockBytes - state.buffered);
        std::memcpy(state.buffer.data() + state.buffered, next, take);
        state.buffered += take;
        next += take;
        left -= take;
    }
}

// The value is added as four bytes, least significant first.
void blake2b_add_le32(Blake2bState& state, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    blake2b_add(state, bytes);
}

void blake2b_finish(Blake2bState& state, std::uint8_t* digest) {
    // Only real bytes are counted, never padding; an empty message compresses one zero block with
    // a count of 0.
    count_bytes(state, state.buffered);
    std::fill(state.buffer.begin() + static_cast<std::ptrdiff_t>(state.buffered), state.buffer.end(), 0);
    compress(state, state.buffer.data(), true);
    std::uint8_t full[kBlake2bMaxDigestBytes];
    for (int i = 0; i < 8; ++i) store_le64(full + 8 * i, state.chain[i]);
    // The digest is the first digest_bytes of the 64-byte chain.
    std::memcpy(digest, full, state.digest_bytes);
    wipe(full, sizeof full);
    // After this wipe the state must be started again before reuse, as variable_length_hash does.
    wipe(&state, sizeof state);
}

void variable_length_hash(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts) {
    // The prefix is the full requested length T, even when T exceeds 64 and the first digest is
    // capped at 64.
    const auto out_bytes = static_cast<std::uint32_t>(out.size());
    Blake2bState state = blake2b_start(std::min<std::size_t>(out.size(), kBlake2bMaxDigestBytes));
    blake2b_add_le32(state, out_bytes);
    for (const auto part : parts) blake2b_add(state, part);
    // For up to 64 bytes a single digest of exactly T bytes is the whole result.
    if (out.size() <= kBlake2bMaxDigestBytes) {
        blake2b_finish(state, out.data());
        return;
    }
    // Longer outputs chain 64-byte digests and keep the first half of each;
    // the last digest is sized to fill what remains (RFC 9106, section 3.3).
    std::uint8_t link[kBlake2bMaxDigestBytes];
    blake2b_finish(state, link);
    std::size_t written = 0;
    std::memcpy(out.data(), link, 32);
    written += 32;
    // For T = 100: the first digest gives 32 bytes, 68 remain so the loop adds 32 more, then a
    // 36-byte final digest finishes the output.
    while (out.size() - written > kBlake2bMaxDigestBytes) {
        // Each link hashes the whole previous 64-byte digest.
        state = blake2b_start(kBlake2bMaxDigestBytes);
        blake2b_add(state, link);
        blake2b_finish(state, link);
        std::memcpy(out.data() + written, link, 32);
        written += 32;
    }
    // The final digest is sized to what remains, between 33 and 64 bytes.
    state = blake2b_start(out.size() - written);
    blake2b_add(state, link);
    blake2b_finish(state, out.data() + written);
    wipe(link, sizeof link);
}

}  // namespace gridkey::pass_gen::argon2
