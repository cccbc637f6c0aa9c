/*
 * Cuts each cell string into at most N runs of characters, digests every run, and gathers the
 * values into one ascending list with their running XOR. check_cells must pass first: it
 * guarantees at least one cell, at most the budget and no empty cell, so N = budget / cells is at
 * least 1.
 */
#include "pass_gen/pieces.h"

#include <algorithm>

#include "pass_gen/parameters.h"
#include "common/utf8.h"

namespace gridkey::pass_gen {
namespace {

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        // Counts UTF-8 lead bytes and skips continuation bytes 10xxxxxx, so each character counts
        // once.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

void xor_into(PieceValue& target, const PieceValue& value) {
    for (std::size_t i = 0; i < target.size(); ++i) target[i] ^= value[i];
}

std::vector<std::string_view> cut_into_pieces(std::string_view text, std::size_t pieces_per_cell) {
    const std::size_t length = count_characters(text);
    // Ceiling division: 10 characters with N = 3 give runs of 4, 4 and 2, never more than N runs,
    // so the list holds at most the piece budget.
    const std::size_t piece_size = (length + pieces_per_cell - 1) / pieces_per_cell;
    std::vector<std::string_view> pieces;
    // An empty text has no pieces.
    if (piece_size == 0) return pieces;
    pieces.reserve((length + piece_size - 1) / piece_size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        for (std::size_t n = 0; n < piece_size && end < text.size(); ++n) {
            end += utf8_sequence_length(static_cast<unsigned char>(text[end]));
        }
        // Clamps a last sequence whose lead byte claims more bytes than remain.
        end = std::min(end, text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

std::optional<Fault> check_cells(std::span<const std::string_view> cells) {
    if (cells.empty()) return Fault::no_cells;
    if (cells.size() > kPieceBudget) return Fault::too_many_cells;
    for (const std::string_view cell : cells) {
        if (cell.empty()) return Fault::empty_cell;
    }
    return std::nullopt;
}

PieceList build_piece_list(std::span<const std::string_view> cells) {
    PieceList list;
    list.pieces_per_cell = kPieceBudget / cells.size();
    for (const std::string_view cell : cells) {
        for (const std::string_view piece : cut_into_pieces(cell, list.pieces_per_cell)) {
            const PieceValue value = crypt::text_digest_bytes(piece);
            list.sorted.push_back(value);
            xor_into(list.xor_all, value);
        }
    }
    // One sort at the end gives the same list as inserting each in place.
    std::sort(list.sorted.begin(), list.sorted.end());
    return list;
}

}  // namespace gridkey::pass_gen
