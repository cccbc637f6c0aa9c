// Cutting cell strings into pieces and turning them into the sorted piece
// list and its XOR, the first stage of the sign-in derivation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/digest.h"

namespace gridkey::pass_gen {

// A piece value: the 64 bytes of its SHA-512 digest, a 512-bit number in
// big-endian order, so array comparison is numeric comparison.
using PieceValue = crypt::TextDigestBytes;

struct PieceList {
    std::size_t pieces_per_cell = 0;  // N
    std::vector<PieceValue> sorted;   // L, ascending, equal values kept
    PieceValue xor_all{};             // X0
};

// The consecutive runs of ceil(len / N) characters (Unicode scalar values)
// of valid UTF-8 `text`, the last one possibly shorter. N must be > 0.
std::vector<std::string_view> cut_into_pieces(std::string_view text, std::size_t pieces_per_cell);

// No cells, more cells than the piece budget or an empty cell abandons the
// request. L and X0 do not depend on the order of `cells`.
PieceList build_piece_list(const std::vector<std::string>& cells);

void xor_into(PieceValue& target, const PieceValue& value);

}  // namespace gridkey::pass_gen
