// Argon2id, version 0x13 (RFC 9106), over working memory the caller provides.
//
// One call computes one hash; the memory is the call's until it returns and
// is wiped before it does. Lanes run on `Execution::threads` threads started
// for the call. Parameters Argon2 does not allow, too little memory or a path
// this processor cannot run abandon the request; nothing else fails.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pass_gen/argon2/instruction_set.h"
#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen::argon2 {

inline constexpr std::uint32_t kArgon2Version = 0x13;
inline constexpr std::size_t kMinSaltBytes = 8;
inline constexpr std::uint32_t kMinOutputBytes = 4;
inline constexpr std::uint32_t kMaxLanes = 0xffffff;

struct Execution {
    InstructionSet instruction_set = fastest_instruction_set();
    std::uint32_t threads = 1;  // more than the lanes are not used
};

// The fastest path, and one thread per lane up to the processor's cores.
Execution default_execution(std::uint32_t lanes);

// Blocks of memory the hash uses: 4 * lanes * floor(memory_kib / (4 * lanes)).
std::uint64_t memory_blocks(const Argon2idInput& input);

std::vector<std::uint8_t> compute_argon2id(const Argon2idInput& input, std::span<std::uint8_t> memory,
                                           const Execution& execution);

}  // namespace gridkey::pass_gen::argon2
