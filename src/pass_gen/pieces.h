// Cutting cell strings into pieces and turning them into the sorted piece
// list and its XOR, the first stage of the sign-in derivation
// (docs/derivation.md). Pure functions; safe from any thread; nothing here
// throws.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypt/digest.h"
#include "pass_gen/fault.h"

namespace gridkey::pass_gen {

// A piece value: the 64 bytes of its SHA-512 digest, a 512-bit number in
// big-endian order, so array comparison is numeric comparison.
using PieceValue = crypt::TextDigestBytes;

struct PieceList {
    std::size_t pieces_per_cell = 0;  // piece budget / number of cells
    std::vector<PieceValue> sorted;   // every piece value, ascending, equal values kept
    PieceValue xor_all{};             // the XOR of all of them
};

// The consecutive runs of ceil(len / N) characters (Unicode scalar values)
// of valid UTF-8 `text`, the last one possibly shorter. N must be > 0.
std::vector<std::string_view> cut_into_pieces(std::string_view text, std::size_t pieces_per_cell);

// Why `cells` cannot be cut into pieces (none, more than the piece budget,
// or an empty one), or nullopt when they can.
std::optional<Fault> check_cells(std::span<const std::string_view> cells);

// The piece list of cells that pass check_cells. The sorted list and the XOR
// do not depend on the order of `cells`.
PieceList build_piece_list(std::span<const std::string_view> cells);

void xor_into(PieceValue& target, const PieceValue& value);

}  // namespace gridkey::pass_gen
