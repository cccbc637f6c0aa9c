// Why a derivation gave no result. The derivations return these instead of
// throwing; the request layer decides what a caller is told.
#pragma once

#include <string_view>

namespace gridkey::pass_gen {

enum class Fault {
    // sign-in
    no_cells,                // no cell strings at all
    too_many_cells,          // more than the piece budget
    empty_cell,              // an empty cell string has no pieces
    unreadable_mask_one,     // not a decimal integer, quotes around it aside
    unreadable_mask_two,
    short_salt,              // the salt text has fewer than 8 bytes
    too_few_pieces,          // fewer than 4 pieces
    chain_past_pieces,       // the digest chain names a piece the list lacks
    // site password
    length_not_decimal,      // the length text is no unsigned decimal
    length_past_text,        // a cut past the 128 hexadecimal characters
    unpaired_surrogate,      // the mask mixing left a lone surrogate
};

// A short English phrase for diagnostics.
std::string_view describe(Fault fault);

}  // namespace gridkey::pass_gen
