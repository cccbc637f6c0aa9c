// The small pure steps of the sign-in derivation: index arithmetic, sorted
// picks and the unit text of a hash. Kept apart so each can be checked alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gridkey::pass_gen {

// For each position in order, the byte there (the last byte when past the
// end), 0 taken as 1, inserted to keep the result ascending. An empty byte
// string abandons the request.
std::vector<std::uint8_t> sorted_pick(std::span<const std::size_t> positions, std::span<const std::uint8_t> bytes);

// The eight positions of the first pick in a hash of `hash_size` bytes
// (2, 6, ..., 30 for 32 bytes).
std::array<std::size_t, 8> first_pick_positions(std::size_t hash_size);

// The five positions of L whose XOR is Y, for m elements. m under 4 abandons.
std::array<std::size_t, 5> spread_positions(std::size_t m);

// Positions of the second pick: (first[i] * D mod 65536) div first[7 - i] in
// 16-bit arithmetic, where D is the byte count of Y's byte form plus one.
std::array<std::uint16_t, 4> second_positions(std::span<const std::uint8_t, 8> first_pick, std::size_t d);

struct ChainPlan {
    std::size_t start_index;  // j: the byte of F whose decimal text starts the chain
    std::size_t length;       // M: digests that follow the start
};

// From the ascending second pick B (four values, none zero).
ChainPlan plan_chain(std::span<const std::uint8_t, 4> second_pick, std::size_t hash_size, std::size_t pieces_per_cell);

// Bytes read in big-endian pairs, each unit one character as UTF-8; units
// 0xD800-0xDFFF become the six characters "\uXXXX" (upper-case hex). A final
// odd byte is dropped.
std::string unit_text(std::span<const std::uint8_t> bytes);

}  // namespace gridkey::pass_gen
