// The small steps of the sign-in derivation (docs/derivation.md): index
// arithmetic, sorted picks and the unit text of a hash. Kept apart so each
// can be checked alone. Pure functions; safe from any thread; nothing here
// throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gridkey::pass_gen {

// For each position in order, the byte there (the last byte when past the
// end), 0 taken as 1, inserted to keep the result ascending. `bytes` must
// not be empty (the derivation's hashes and byte forms never are).
std::vector<std::uint8_t> sorted_pick(std::span<const std::size_t> positions, std::span<const std::uint8_t> bytes);

// The eight positions of the first pick in a hash of `hash_size` bytes
// (2, 6, ..., 30 for 32 bytes).
std::array<std::size_t, 8> first_pick_positions(std::size_t hash_size);

// The five positions of the piece list whose XOR starts the second pick,
// for a list of m elements; nullopt when m is under 4.
std::optional<std::array<std::size_t, 5>> spread_positions(std::size_t m);

// Positions of the second pick: (first[i] * d mod 65536) div first[7 - i] in
// 16-bit arithmetic, where d is the byte count of the spread XOR's byte form
// plus one.
std::array<std::uint16_t, 4> second_positions(std::span<const std::uint8_t, 8> first_pick, std::size_t d);

struct ChainPlan {
    std::size_t start_index;  // the byte of the first hash whose decimal text starts the chain
    std::size_t length;       // digests that follow the start
};

// From the ascending second pick (four values, none zero).
ChainPlan plan_chain(std::span<const std::uint8_t, 4> second_pick, std::size_t hash_size, std::size_t pieces_per_cell);

// Bytes read in big-endian pairs, each unit one character as UTF-8; units
// 0xD800-0xDFFF become the six characters "\uXXXX" (upper-case hex). A final
// odd byte is dropped.
std::string unit_text(std::span<const std::uint8_t> bytes);

}  // namespace gridkey::pass_gen
