// One slice of Argon2id's memory in one or two lanes (RFC 9106, sections 3.2
// to 3.4): which earlier block each new block references, the address blocks
// of the data-independent first half of the first pass, and the order in
// which the blocks are made.
//
// A call writes only the given lanes' segments of the given slice and reads
// finished segments of other lanes, so different lanes of one slice may be
// filled on different threads at once. Nothing here fails.
#pragma once

#include <cstdint>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {

inline constexpr std::uint32_t kSlicesPerPass = 4;
// Segments one thread fills side by side, one block of each in turn.
inline constexpr std::uint32_t kMaxInterleavedLanes = 2;

struct MemoryLayout {
    Block* blocks = nullptr;        // lanes * lane_length blocks, lane after lane
    std::uint32_t lanes = 0;
    std::uint32_t lane_length = 0;  // a multiple of kSlicesPerPass, at least 8
    std::uint32_t passes = 0;
    std::uint32_t total_blocks() const { return lanes * lane_length; }
    std::uint32_t segment_length() const { return lane_length / kSlicesPerPass; }
};

// Column of the block that block `index` of the given segment references in
// its reference lane, from the low 32 bits of its pseudo-random word.
std::uint32_t reference_column(const MemoryLayout& layout, std::uint32_t pass, std::uint32_t slice,
                               std::uint32_t index, bool same_lane, std::uint32_t pseudo_random_low);

// Fills the segments of `slice` in lanes first_lane .. first_lane + lane_count
// - 1 (lane_count 1 to kMaxInterleavedLanes). A block's reference is known
// only once the block before it is nearly done; with two lanes taken in turn,
// a block of the other lane is made in between, which gives memory that time
// to deliver it. In the first slice of the first pass, columns 0 and 1 must
// already hold their first blocks.
void fill_segments(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t pass, std::uint32_t slice,
                   std::uint32_t first_lane, std::uint32_t lane_count);

}  // namespace gridkey::pass_gen::argon2
