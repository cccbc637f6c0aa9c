/*
 * Turns each derivation fault into a short English phrase for diagnostics; the phrases are string
 * literals, so the returned views stay valid for the whole program.
 */
#include "pass_gen/fault.h"

namespace gridkey::pass_gen {

std::string_view describe(Fault fault) {
    switch (fault) {
        case Fault::no_cells: return "no cell strings";
        case Fault::too_many_cells: return "too many cell strings";
        case Fault::empty_cell: return "empty cell string";
        case Fault::unreadable_mask_one: return "mask_one is not a decimal integer";
        case Fault::unreadable_mask_two: return "mask_two is not a decimal integer";
        case Fault::short_salt: return "sign-in salt shorter than 8 bytes";
        case Fault::too_few_pieces: return "too few pieces";
        case Fault::chain_past_pieces: return "digest chain points past the piece list";
        case Fault::length_not_decimal: return "site password length is not a decimal count";
        case Fault::length_past_text: return "site password length beyond the derived text";
        case Fault::unpaired_surrogate: return "site password holds an unpaired surrogate";
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer; the
    // switch returns for every named one.
    return "derivation fault";
}

}  // namespace gridkey::pass_gen
