/*
 * Checks how text is cut into pieces and how a list of cells becomes a PieceList. cut_into_pieces
 * splits by UTF-8 characters. build_piece_list gives each cell 10000 divided by the number of
 * cells as its piece count, digests every piece, keeps the digests sorted and XORs them all
 * together. check_cells decides which cell lists are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pass_gen/pieces.h"

namespace gridkey::pass_gen {
namespace {

// Turns a braced list of literals into the vector that build_piece_list takes.
PieceList pieces_of(std::initializer_list<std::string_view> cells) {
    return build_piece_list(std::vector<std::string_view>(cells));
}

// Cycles a to z, so any length gives one-byte characters and the piece sizes below count bytes and
// characters alike.
std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(Pieces, CutTable) {
    struct Case {
        std::size_t length, n, first_size, count, last_size;
    };
    // Piece size is the length divided by n, rounded up, and pieces are cut from the front. 10
    // into 4 gives size 3 and pieces 3, 3, 3, 1. 9 into 4 gives 3, 3, 3, so only three pieces.
    // 2501 into 2500 gives size 2, so 1251 pieces ending in one of size 1.
    const Case cases[] = {
        {10, 4, 3, 4, 1}, {9, 4, 3, 3, 3}, {3, 10000, 1, 3, 1}, {10000, 2500, 4, 2500, 4}, {2501, 2500, 2, 1251, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.n));
        const std::string text = letters(c.length);
        const auto pieces = cut_into_pieces(text, c.n);
        ASSERT_EQ(pieces.size(), c.count);
        EXPECT_EQ(pieces.front().size(), c.first_size);
        EXPECT_EQ(pieces.back().size(), c.last_size);
        std::string joined;
        // Joining the pieces back must give the text, so no character is lost or repeated at a
        // cut.
        for (const auto piece : pieces) joined += piece;
        EXPECT_EQ(joined, text);
    }
}

TEST(Pieces, CutsByCharactersNotBytes) {
    // 4 characters of 1, 2, 3 and 4 UTF-8 bytes.
    const std::string text = "a\u00e9\u20ac\U0001F600";
    const auto pieces = cut_into_pieces(text, 2);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "a\u00e9");
    EXPECT_EQ(pieces[1], "\u20ac\U0001F600");
}

TEST(Pieces, ListIsSortedDigestsOfEveryPiece) {
    const PieceList list = pieces_of({"abcd", "xyz"});
    // Two cells get 10000 / 2 = 5000 pieces each. Both cells are shorter than that, so each
    // character is a piece: 4 + 3 = 7.
    EXPECT_EQ(list.pieces_per_cell, 5000u);
    ASSERT_EQ(list.sorted.size(), 7u);
    EXPECT_TRUE(std::is_sorted(list.sorted.begin(), list.sorted.end()));
    const PieceValue a = crypt::text_digest_bytes(std::string_view("a"));
    EXPECT_TRUE(std::binary_search(list.sorted.begin(), list.sorted.end(), a));
    PieceValue expected_xor{};
    for (const char* piece : {"a", "b", "c", "d", "x", "y", "z"}) {
        xor_into(expected_xor, crypt::text_digest_bytes(std::string_view(piece)));
    }
    EXPECT_EQ(list.xor_all, expected_xor);
}

TEST(Pieces, CellOrderDoesNotMatterAndEqualCellsCancel) {
    const PieceList forward = pieces_of({"first cell", "second", "third one"});
    const PieceList swapped = pieces_of({"third one", "first cell", "second"});
    EXPECT_EQ(forward.sorted, swapped.sorted);
    EXPECT_EQ(forward.xor_all, swapped.xor_all);

    // Each "same cell" has 9 characters, so 9 pieces. Every digest appears twice, which XORs to
    // zero.
    const PieceList twice = pieces_of({"same cell", "same cell"});
    EXPECT_EQ(twice.sorted.size(), 18u);  // equal values all stay
    EXPECT_EQ(twice.xor_all, PieceValue{});
}

TEST(Pieces, PieceCountFollowsCellCount) {
    const std::string cell = letters(10000);
    EXPECT_EQ(pieces_of({cell}).pieces_per_cell, 10000u);
    // The per-cell count is 10000 divided by the cell count, rounded down: three cells give 3333.
    EXPECT_EQ(pieces_of({cell, cell, cell}).pieces_per_cell, 3333u);
    const PieceList four = pieces_of({cell, cell, cell, cell});
    EXPECT_EQ(four.pieces_per_cell, 2500u);
    EXPECT_EQ(four.sorted.size(), 10000u);
    // Four cells and a 32-character key: N = 2000 and the key gives 32 pieces.
    EXPECT_EQ(pieces_of({cell, cell, cell, cell, letters(32)}).sorted.size(), 4 * 2000u + 32u);
}

TEST(Pieces, RefusedCellLists) {
    EXPECT_EQ(check_cells({}), Fault::no_cells);
    EXPECT_EQ(check_cells(std::vector<std::string_view>{"abc", ""}), Fault::empty_cell);
    EXPECT_EQ(check_cells(std::vector<std::string_view>(10001, "x")), Fault::too_many_cells);
    const std::vector<std::string_view> most(10000, "x");
    EXPECT_EQ(check_cells(most), std::nullopt);
    // At the cell limit each cell is a single piece.
    EXPECT_EQ(build_piece_list(most).pieces_per_cell, 1u);
}

}  // namespace
}  // namespace gridkey::pass_gen
