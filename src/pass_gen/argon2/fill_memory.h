// All passes over Argon2id's memory, the lanes of each slice in parallel.
//
// The lanes of one slice run on up to `threads` threads (the calling thread
// among them) that are started once per hash and meet at a barrier after
// every slice. The memory belongs to the call for its duration. Nothing here
// fails: a thread that cannot be started leaves its lanes to the others.
#pragma once

#include <cstdint>

#include "pass_gen/argon2/segment.h"

namespace gridkey::pass_gen::argon2 {

// Fills columns 2 onwards of every lane through all passes (columns 0 and 1
// must hold their first blocks), writes the XOR of the lanes' last blocks to
// `last_column_xor`, then wipes all the memory.
void fill_memory(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t threads,
                 Block& last_column_xor);

}  // namespace gridkey::pass_gen::argon2
