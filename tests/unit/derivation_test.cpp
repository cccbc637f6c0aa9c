/*
 * Pins the index arithmetic and byte conversions used by password derivation, plus the reading of
 * masks. Worked values fix the outputs of spread_positions, first_pick_positions,
 * second_positions, plan_chain and sorted_pick. unit_text reads 16-bit units and escapes every
 * surrogate. A mask read from JSON text is XORed with a 64-byte big-endian piece value, giving a
 * little-endian byte form with no sign.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/json.h"
#include "pass_gen/derivation_steps.h"
#include "pass_gen/masks.h"

namespace gridkey::pass_gen {
namespace {

TEST(DerivationSteps, WorkedExampleOfIndexArithmetic) {
    EXPECT_EQ(spread_positions(10000), (std::array<std::size_t, 5>{0, 2500, 5000, 7500, 9999}));
    // For 32 bytes the first pick reads every fourth position starting at 2: 2, 6, ... up to 30.
    EXPECT_EQ(first_pick_positions(32), (std::array<std::size_t, 8>{2, 6, 10, 14, 18, 22, 26, 30}));

    const std::array<std::uint8_t, 8> first_pick{12, 40, 77, 90, 130, 200, 201, 250};
    EXPECT_EQ(second_positions(first_pick, 65), (std::array<std::uint16_t, 4>{3, 12, 25, 45}));

    const std::array<std::uint8_t, 4> second_pick{5, 60, 61, 200};
    const ChainPlan plan = plan_chain(second_pick, 32, 2500);
    EXPECT_EQ(plan.start_index, 30u);
    EXPECT_EQ(plan.length, 62u);
}

TEST(DerivationSteps, SpreadPositionsForSmallLists) {
    // Fewer than four entries gives no positions. For small lists the last two positions are both
    // the final index.
    EXPECT_EQ(spread_positions(3), std::nullopt);
    EXPECT_EQ(spread_positions(4), (std::array<std::size_t, 5>{0, 1, 2, 3, 3}));
    EXPECT_EQ(spread_positions(7), (std::array<std::size_t, 5>{0, 2, 4, 6, 6}));
}

TEST(DerivationSteps, SecondPositionsWrapInSixteenBits) {
    // Only the first byte is checked. The other bytes fill the array.
    const std::array<std::uint8_t, 8> first_pick{255, 1, 1, 1, 1, 1, 1, 1};
    // 255 * 300 = 76500, which is 10964 modulo 65536.
    EXPECT_EQ(second_positions(first_pick, 300)[0], 10964);
}

TEST(DerivationSteps, SortedPick) {
    const std::vector<std::uint8_t> bytes{9, 0, 4, 200};
    // Position 99 lies past the four bytes, so it exercises the clamp to the last byte.
    const std::vector<std::size_t> positions{3, 1, 0, 99, 2};
    // 200, 0 -> 1, 9, past the end -> last byte 200, 4.
    EXPECT_EQ(sorted_pick(positions, bytes), (std::vector<std::uint8_t>{1, 4, 9, 200, 200}));
}

TEST(DerivationSteps, UnitText) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0x00, 0x41}, "A"},
        {{0xD8, 0x00}, "\\uD800"},
        {{0xDF, 0xFF, 0xDB, 0xCD}, "\\uDFFF\\uDBCD"},
        {{0xD8, 0x3D, 0xDE, 0x00}, "\\uD83D\\uDE00"},  // a valid pair is not joined
        {{0x00, 0xE9, 0x20, 0xAC, 0xFF}, "\u00e9\u20ac"},  // final odd byte dropped
        {{0x00, 0x00}, std::string(1, '\0')},
    };
    for (const Case& c : cases) EXPECT_EQ(unit_text(c.bytes), c.text);

    std::vector<std::uint8_t> thirty_two(32, 0x00);
    for (std::size_t i = 1; i < 32; i += 2) thirty_two[i] = 'a';
    // The 32 bytes make 16 units of 0x0061, so the text is sixteen 'a' characters.
    EXPECT_EQ(unit_text(thirty_two), std::string(16, 'a'));
}

// The low 64 bits go big-endian into the last eight bytes, so index 63 holds the least significant
// byte.
PieceValue value_of(std::uint64_t low) {
    PieceValue value{};
    for (int i = 0; i < 8; ++i) value[63 - i] = static_cast<std::uint8_t>(low >> (8 * i));
    return value;
}

// A mask is accepted as a JSON integer or a decimal string with an optional sign. For example, 5 ^
// 258 is 263, which is 0x107 and gives the bytes {7, 1} least significant first.
TEST(Masks, ReadingTable) {
    struct Case {
        Json member;
        std::optional<std::vector<std::uint8_t>> byte_form_of_5_xor;  // nullopt: unreadable
    };
    const Case cases[] = {
        {77, std::vector<std::uint8_t>{72}},            // 5 ^ 77
        {"77", std::vector<std::uint8_t>{72}},          // the same mask as a string
        {"\"77\"", std::nullopt},                        // inner quotes are escaped in JSON text
        {"+77", std::vector<std::uint8_t>{72}},
        {-3, std::vector<std::uint8_t>{8}},             // 5 ^ -3 = -8, sign dropped
        {"5", std::vector<std::uint8_t>{0}},            // zero is the single byte 0
        {"258", std::vector<std::uint8_t>{7, 1}},       // little-endian
        {"-0", std::vector<std::uint8_t>{5}},
        {nullptr, std::nullopt},
        {Json(), std::nullopt},
        {"", std::nullopt},
        {" 77", std::nullopt},  // GMP would skip the blank
        {"7 7", std::nullopt},
        {"0x4d", std::nullopt},
        {1.5, std::nullopt},
        {true, std::nullopt},
        {"--7", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json_text(c.member));
        // read_mask gets the member's JSON text, so a string mask arrives with its quotes.
        const std::optional<Mask> mask = read_mask(json_text(c.member));
        if (!c.byte_form_of_5_xor) {
            EXPECT_FALSE(mask);
            continue;
        }
        ASSERT_TRUE(mask);
        EXPECT_EQ(xor_byte_form(value_of(5), *mask), *c.byte_form_of_5_xor);
    }
}

TEST(Masks, WiderThanSixtyFourBits) {
    // 2^100 + 5 as digits: XOR with 5 leaves 2^100, thirteen bytes.
    std::vector<std::uint8_t> expected(13, 0);
    // 100 = 12 * 8 + 4, so bit 100 is bit 4 of byte 12, which is 0x10.
    expected[12] = 0x10;
    EXPECT_EQ(xor_byte_form(value_of(5), *read_mask("1267650600228229401496703205381")), expected);
}

TEST(Masks, ByteFormOfFullWidthValues) {
    PieceValue top{};
    top[0] = 0x80;
    top[63] = 0x01;
    // top[0] is the most significant byte and top[63] the least. The byte form reverses them, and
    // it keeps all 64 bytes because the top byte is nonzero.
    const std::vector<std::uint8_t> plain = byte_form(top);
    ASSERT_EQ(plain.size(), 64u);
    EXPECT_EQ(plain.front(), 0x01);
    EXPECT_EQ(plain.back(), 0x80);
    EXPECT_EQ(xor_byte_form(top, *read_mask("0")), plain);
    // Leading zero bytes are trimmed, but a zero value still keeps one byte. XOR with the mask 0
    // leaves a value unchanged.
    EXPECT_EQ(byte_form(PieceValue{}), std::vector<std::uint8_t>{0});
    EXPECT_EQ(byte_form(value_of(0x0102)), (std::vector<std::uint8_t>{0x02, 0x01}));
}

}  // namespace
}  // namespace gridkey::pass_gen
