// The passes over Argon2id's memory (RFC 9106, sections 3.2 to 3.4): which
// block each new block references, and the lanes run in parallel.
//
// The lanes of one slice run on up to `threads` threads (the calling thread
// among them) that are started once per hash and meet at a barrier after
// every slice. The memory belongs to the call for its duration. Nothing here
// fails: a thread that cannot be started leaves its lanes to the others.
#pragma once

#include <cstdint>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {

inline constexpr std::uint32_t kSlicesPerPass = 4;

struct MemoryLayout {
    Block* blocks = nullptr;           // lanes * lane_length blocks, lane after lane
    std::uint32_t lanes = 0;
    std::uint32_t lane_length = 0;     // a multiple of kSlicesPerPass, at least 8
    std::uint32_t passes = 0;
    std::uint32_t total_blocks() const { return lanes * lane_length; }
    std::uint32_t segment_length() const { return lane_length / kSlicesPerPass; }
};

// Column of the block that block `index` of the given segment references in
// lane `reference_lane`, from the low 32 bits of its pseudo-random word.
std::uint32_t reference_column(const MemoryLayout& layout, std::uint32_t pass, std::uint32_t slice,
                               std::uint32_t index, bool same_lane, std::uint32_t pseudo_random_low);

// Fills columns 2 onwards of every lane through all passes (columns 0 and 1
// must hold their first blocks), writes the XOR of the lanes' last blocks to
// `last_column_xor`, then wipes all the memory.
void fill_memory(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t threads,
                 Block& last_column_xor);

}  // namespace gridkey::pass_gen::argon2
