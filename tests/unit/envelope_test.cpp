/*
 * Unit tests for the request envelope code. query_text and decode_query pull the JSON text out of
 * a request line, read_envelope turns that text into key, iv, message and an optional pub_key, and
 * response_envelope_text writes a sealed reply. Every failure is expected as an Abandoned
 * exception, and the abandonment helper turns it into its message so a test can check which member
 * was blamed. Byte members are JSON objects whose member names are decimal positions, and the
 * tables pin how positions, duplicates and out-of-range values are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/abandoned.h"
#include "requests/envelope.h"

namespace gridkey::requests {
namespace {

using crypt::Bytes;

TEST(QueryText, IsEverythingAfterTheFirstQuestionMark) {
    // Only the first question mark splits, so a later one stays in the query text.
    EXPECT_EQ(query_text("/js_request?a?b"), "a?b");
    EXPECT_EQ(query_text("/js_request?"), "");
    // A line with no question mark is abandoned, while a bare trailing one gives an empty query.
    EXPECT_THROW(query_text("/js_request"), Abandoned);
}

// Each escape is decoded once, left to right: the digits after a decoded quote are kept as text,
// and a lone percent sign that starts no known escape stays as it is.
TEST(DecodeQuery, DecodesOnlyQuotesAndBlanks) {
    struct Case { const char* query; const char* decoded; };
    const Case cases[] = {
        {"%7B%22a%22:%20%22b%22}", "%7B\"a\": \"b\"}"},  // an escaped brace stays as it is
        {"%27%2F%25%2522", "%27%2F%25%2522"},
        {"%2220%20", "\"20 "},
        {"%%2222", "%\"22"},
        {"no escapes", "no escapes"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_query(c.query), c.decoded) << c.query;
}

// An envelope whose `key` member is `key` and whose other byte objects are empty.
std::string with_key(const std::string& key) { return R"({"iv":{},"message":{},"key":)" + key + "}"; }

// Returns the Abandoned message, or the marker "<read>" when the text was accepted; any other
// exception escapes and fails the test.
std::string abandonment(const std::string& text) {
    try {
        read_envelope(text);
    } catch (const Abandoned& abandoned) {
        return abandoned.what();
    }
    return "<read>";
}

// A value keeps only its low eight bits: 300 is 256 + 44, so it becomes 44, and the largest 64-bit
// unsigned number becomes 255.
TEST(ReadEnvelope, ReadsBytePositionsInAnyOrderAndKeepsLowEightBits) {
    struct Case { const char* key; Bytes bytes; };
    const Case cases[] = {
        {R"({})", {}},
        {R"({"0":5,"1":300})", {5, 44}},
        {R"({"2":2,"0":0,"1":1})", {0, 1, 2}},
        {R"({"0":18446744073709551615})", {255}},
        {R"({"0":-0})", {0}},
        {R"({"00":7})", {7}},                  // read as a decimal integer, so position 0
        {R"({"0":1,"00":2,"1":3})", {2, 3}},   // one position twice: the later member wins
        {R"({"0":"x","0":4})", {4}},           // one name twice: the later value wins
    };
    // Only the key member varies; with_key keeps iv and message empty, so each case exercises the
    // byte-object reader alone.
    for (const auto& c : cases) EXPECT_EQ(read_envelope(with_key(c.key)).key, c.bytes) << c.key;
}

// Gaps, names that are not plain decimal digits, positions too large to read, and values that are
// not non-negative integers all abandon with a message naming the key member.
TEST(ReadEnvelope, AbandonsMalformedByteObjects) {
    const char* cases[] = {
        R"(null)", R"([1,2])", R"("abc")", R"(12)",
        R"({"1":5})", R"({"0":1,"2":3})", R"({"00":1,"2":3})",  // gaps
        R"({"-1":1})", R"({"+0":1})", R"({" 0":1})", R"({"0.0":1})", R"({"":1})", R"({"x":1})",
        R"({"99999999999999999999999":1})",
        R"({"0":-1})", R"({"0":1.5})", R"({"0":"5"})", R"({"0":null})", R"({"0":true})", R"({"0":[1]})",
        R"({"0":{"0":1}})", R"({"0":4,"0":"x"})",
        // One position under two names: both values count, the replaced one too.
        R"({"0":"x","00":4})", R"({"00":-1,"0":4})", R"({"0":1,"1":2.5,"01":2})",
    };
    for (const char* key : cases) EXPECT_THAT(abandonment(with_key(key)), ::testing::StartsWith("Err: key ")) << key;
}

// The members are checked in the order key, iv, message, so the first bad one names the error; a
// missing member fails like a malformed one.
TEST(ReadEnvelope, ChecksKeyThenIvThenMessageAndNeedsAllThree) {
    EXPECT_THAT(abandonment(R"({"key":1,"iv":1,"message":1})"), ::testing::StartsWith("Err: key "));
    EXPECT_THAT(abandonment(R"({"key":{},"iv":1,"message":1})"), ::testing::StartsWith("Err: iv "));
    EXPECT_THAT(abandonment(R"({"key":{},"iv":{}})"), ::testing::StartsWith("Err: message "));
    // A top-level array has no key member, so the check fails at key rather than reporting invalid
    // JSON.
    EXPECT_THAT(abandonment(R"([{"key":{},"iv":{},"message":{}}])"), ::testing::StartsWith("Err: key "));
}

// Trailing text, a trailing comma, a byte that is not valid UTF-8, and 301 levels of nesting are
// all rejected by the parser before any member is read.
TEST(ReadEnvelope, AbandonsInvalidJson) {
    const std::string cases[] = {
        "", "{", with_key("{}") + "x", R"({"key":{},"iv":{},"message":{},})", "{\"pub_key\":\"\xff\"}",
        "{\"other\":" + std::string(300, '[') + std::string(300, ']') + "}",
    };
    for (const auto& text : cases) EXPECT_EQ(abandonment(text), "Err: request envelope: invalid JSON") << text;
}

// Duplicate names keep their last value, and members nested inside other members are never read as
// envelope members.
TEST(ReadEnvelope, TakesTheLastValueOfEachMemberAndIgnoresOthers) {
    const auto envelope = read_envelope(
        R"({"key":{"0":9},"iv":{"0":1},"message":{"0":2},"key":{"0":3},"pub_key":"a","pub_key":"PEM",)"
        R"("other":{"key":{"0":7},"pub_key":5},"zzz":[{"iv":{}}]})");
    EXPECT_EQ(envelope.key, Bytes{3});
    EXPECT_EQ(envelope.iv, Bytes{1});
    EXPECT_EQ(envelope.message, Bytes{2});
    EXPECT_EQ(envelope.pub_key, "PEM");
    // pub_key is optional: any value that is not a string yields nullopt rather than an
    // abandonment.
    for (const char* pub_key : {"5", "null", "{}", "[\"PEM\"]"})
        EXPECT_EQ(read_envelope(with_key("{}").insert(1, std::string(R"("pub_key":)") + pub_key + ",")).pub_key,
                  std::nullopt)
            << pub_key;
    // The last pub_key wins even when it is not a string, so an earlier valid string is dropped.
    EXPECT_EQ(read_envelope(R"({"pub_key":"a","key":{},"iv":{},"message":{},"pub_key":1})").pub_key, std::nullopt);
}

// Bytes are written as JSON arrays of numbers, not as the position objects that requests use.
TEST(ResponseEnvelope, IsCompactWithMembersInNameOrder) {
    const crypt::SealedMessage sealed{.key = {0, 255}, .iv = {16}, .message = {}};
    const std::string text = response_envelope_text(sealed);
    EXPECT_EQ(text, R"({"iv":[16],"key":[0,255],"message":[]})");
    // Parsing and rewriting gives the same text, so the writer's output is already in the parser's
    // canonical form.
    EXPECT_EQ(json_text(parse_json(text, "test")), text);
}

}  // namespace
}  // namespace gridkey::requests
