// The fixed parameters of the sign-in derivation (docs/derivation.md).
// Existing accounts open only while these stay exactly as they are.
// Constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridkey {

// Pieces per sign-in are at most this many: N = budget / number of cells.
inline constexpr std::size_t kPieceBudget = 10000;

// Argon2id (version 0x13) of both sign-in slow hashes.
inline constexpr std::uint32_t kSlowHashMemoryKiB = 65536;
inline constexpr std::uint32_t kSlowHashPasses = 5;
inline constexpr std::uint32_t kSlowHashLanes = 4;
inline constexpr std::uint32_t kSlowHashOutputBytes = 32;
inline constexpr std::size_t kSlowHashMinSaltBytes = 8;

}  // namespace gridkey
