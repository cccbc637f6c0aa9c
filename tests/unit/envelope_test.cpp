#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/abandoned.h"
#include "common/json.h"
#include "requests/envelope.h"

namespace gridkey::requests {
namespace {

using crypt::Bytes;

TEST(QueryText, IsEverythingAfterTheFirstQuestionMark) {
    EXPECT_EQ(query_text("/js_request?a?b"), "a?b");
    EXPECT_EQ(query_text("/js_request?"), "");
    EXPECT_THROW(query_text("/js_request"), Abandoned);
}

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

TEST(DecodeByteObject, ReadsPositionsInAnyOrderAndKeepsLowEightBits) {
    struct Case { const char* json; Bytes bytes; };
    const Case cases[] = {
        {R"({})", {}},
        {R"({"0":5,"1":300})", {5, 44}},
        {R"({"2":2,"0":0,"1":1})", {0, 1, 2}},
        {R"({"0":18446744073709551615})", {255}},
        {R"({"0":-0})", {0}},
        {R"({"00":7})", {7}},            // read as a decimal integer, so position 0
        {R"({"0":1,"00":2,"1":3})", {2, 3}},  // one distinct position twice: the later member wins
    };
    for (const auto& c : cases) EXPECT_EQ(decode_byte_object(parse_json(c.json, "test"), "key"), c.bytes) << c.json;
}

TEST(DecodeByteObject, AbandonsMalformedObjects) {
    const char* cases[] = {
        R"(null)", R"([1,2])", R"("abc")", R"(12)",
        R"({"1":5})", R"({"0":1,"2":3})", R"({"00":1,"2":3})",  // gaps
        R"({"-1":1})", R"({"+0":1})", R"({" 0":1})", R"({"0.0":1})", R"({"":1})", R"({"x":1})",
        R"({"99999999999999999999999":1})",
        R"({"0":-1})", R"({"0":1.5})", R"({"0":"5"})", R"({"0":null})", R"({"0":true})", R"({"0":[1]})",
    };
    for (const char* json : cases) {
        try {
            decode_byte_object(parse_json(json, "test"), "message");
            ADD_FAILURE() << "decoded " << json;
        } catch (const Abandoned& abandoned) {
            EXPECT_THAT(abandoned.what(), ::testing::HasSubstr("message")) << json;
        }
    }
}

TEST(ResponseEnvelope, IsCompactWithMembersInNameOrder) {
    const crypt::SealedMessage sealed{.key = {0, 255}, .iv = {16}, .message = {}};
    const std::string text = response_envelope_text(sealed);
    EXPECT_EQ(text, R"({"iv":[16],"key":[0,255],"message":[]})");
    EXPECT_EQ(json_text(parse_json(text, "test")), text);
}

}  // namespace
}  // namespace gridkey::requests
