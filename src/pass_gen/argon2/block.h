// Argon2's 1 KiB memory block and its compression function G (RFC 9106,
// section 3.5), in one implementation per instruction set.
//
// Every block function computes the same bytes; they differ only in the
// processor instructions they need (see instruction_set.h for which may run).
// Pure functions over blocks the caller owns: threads may fill different
// blocks at once. They cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridkey::pass_gen::argon2 {

inline constexpr std::size_t kBlockBytes = 1024;
inline constexpr std::size_t kBlockWords = kBlockBytes / 8;

struct alignas(64) Block {
    std::uint64_t words[kBlockWords];
};

// Asked by a block function as soon as word 0 of its output is final, with
// that word: the block the following call will reference, or nullptr. The
// block function starts fetching it while it computes the rest of its own
// output; a reference lying in memory far away no longer stalls the next call.
struct UpcomingReference {
    const Block* (*find)(void* context, std::uint64_t first_word);
    void* context;
};

// next = G(prev, ref), or with `xor_into_next` next ^= G(prev, ref) as the
// passes after the first require. `ref` may be the same block as `next`
// (the address generator does that); `prev` never is. `upcoming` may be
// nullptr.
using BlockFunction = void (*)(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                               const UpcomingReference* upcoming);

void fill_block_portable(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                      const UpcomingReference* upcoming);
// The build defines GRIDKEY_ARGON2_X86_PATHS where it compiles these three,
// each with its own instruction-set flags.
#if defined(GRIDKEY_ARGON2_X86_PATHS)
void fill_block_sse2(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                      const UpcomingReference* upcoming);
void fill_block_ssse3(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                      const UpcomingReference* upcoming);
void fill_block_avx2(const Block& prev, const Block& ref, Block& next, bool xor_into_next,
                      const UpcomingReference* upcoming);
#endif

}  // namespace gridkey::pass_gen::argon2
