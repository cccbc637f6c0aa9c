/*
 * Tests hex conversion, UTF-8 validation and the JSON helpers. from_hex returns an optional that
 * is empty on bad input, is_valid_utf8 refuses truncated, overlong, surrogate and out-of-range
 * sequences, and the JSON writer emits compact text with sorted member names. The parser's nesting
 * limit kMaxJsonDepth is checked at exactly its value and one past it.
 */
#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/json.h"
#include "common/utf8.h"

namespace gridkey {
namespace {

TEST(Hex, RoundTripsAndAcceptsEitherCase) {
    const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
    // Output is always lower case, while input may mix cases.
    EXPECT_EQ(to_hex(bytes), "007fabff");
    EXPECT_EQ(from_hex("007FABff"), bytes);
}

TEST(Hex, RefusesOddLengthAndNonDigits) {
    EXPECT_FALSE(from_hex("abc"));
    EXPECT_FALSE(from_hex("0g"));
    EXPECT_FALSE(from_hex(" 0"));
    // An empty string is valid hex for zero bytes, not a failure.
    EXPECT_EQ(from_hex("")->size(), 0u);
}

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
    struct Case { std::string text; bool valid; };
    const Case cases[] = {
        {"plain", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\xEF\xBF\xBF", true},
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Json, WritesCompactSortedUtf8AndBoundsDepth) {
    // The escape in the input is written out as raw UTF-8, and the members come out sorted with no
    // blanks.
    EXPECT_EQ(json_text(parse_json(R"( {"b": [1, 2], "a": "\u00e9"} )", "test")), "{\"a\":\"\xC3\xA9\",\"b\":[1,2]}");
    Json out;
    EXPECT_FALSE(try_parse_json("{} x", out));
    EXPECT_FALSE(try_parse_json(std::string(100000, '['), out));
    EXPECT_TRUE(try_parse_json(std::string(100, '[') + std::string(100, ']'), out));
    // Asking an array for a member yields null instead of throwing.
    EXPECT_TRUE(member(Json::array(), "x").is_null());
}

TEST(Json, NestingLimitIsExact) {
    Json out;
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(try_parse_json(nested(kMaxJsonDepth), out));
    EXPECT_FALSE(try_parse_json(nested(kMaxJsonDepth + 1), out));
    std::string objects;
    for (int i = 0; i < kMaxJsonDepth + 1; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kMaxJsonDepth + 1, '}');
    EXPECT_FALSE(try_parse_json(objects, out));
    // Dropping the first five characters and one closing brace removes one object level, leaving
    // exactly kMaxJsonDepth levels, which is accepted.
    EXPECT_TRUE(try_parse_json(objects.substr(5, objects.size() - 6), out));
}

}  // namespace
}  // namespace gridkey
