// The one-pass scanner against the general JSON reader: wherever the scanner
// takes a site list, both must give the same SiteList, text and spans alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/json.h"
#include "store/credential_record.h"
#include "store/site_list.h"
#include "store/site_list_reader.h"

namespace gridkey::store {
namespace {

// The same key source seals records here and opens them in every reader.
constexpr std::string_view kInner = "inner key source";
// The spans test reads these elements back: 16 as pass_length, 3 as complexity, "0" as pass and
// "salt-a" as salt.
constexpr std::string_view kSecret = R"([16,8,3,1,"0","","salt-a","old"])";

// The `encrypted` member's JSON text for a record secret.
std::string encrypted(std::string_view secret, std::string_view nonce = "iv-1") {
    // Builds the member with its names in sorted order, len as the decimal text of the sealed
    // length, and the hex ciphertext and tag that seal_record gives.
    const SealedRecord sealed = seal_record(kInner, nonce, secret);
    return R"({"ciphertext":")" + sealed.ciphertext_hex + R"(","iv":")" + std::string(nonce) + R"(","len":")" +
           std::to_string(sealed.length) + R"(","tag":")" + sealed.tag_hex + R"("})";
}

std::string list_of(const std::string& records) { return R"({"passwords":[)" + records + "]}"; }

// Each case goes through the general reader, the scanner and read_site_list. The scanner may
// refuse, but whatever it returns, and whatever read_site_list returns, must equal the general
// result.
TEST(SiteListReader, ScannerAndGeneralReaderAgree) {
    const std::string e = encrypted(kSecret);
    struct Case {
        const char* name;
        std::string text;
        bool scanned;  // whether the scanner takes it
    };
    const Case cases[] = {
        {"compact and sorted", list_of(R"({"email":"a@x","encrypted":)" + e + R"(,"uid":"u1","url":"https://a"})"), true},
        {"blanks between tokens",
         " { \"passwords\" : [ {\"email\" : \"a@x\" ,\n\"encrypted\":" + e + " , \"uid\":\"u1\"} ] } ", true},
        {"no records", list_of(""), true},
        {"two records", list_of(R"({"encrypted":)" + e + R"(,"uid":"u1"},{"encrypted":)" + encrypted(kSecret, "iv-2") +
                                R"(,"uid":"u2","url":"x"})"),
         true},
        {"written escapes", list_of(R"({"encrypted":)" + e + R"(,"uid":"a\"b\\c\n\u001f","url":"\t"})"), true},
        {"integers, booleans, null", list_of(R"({"a":-12,"b":18446744073709551615,"c":true,"d":null,"encrypted":)" + e + "}"), true},
        {"a visible member named like a secret one", list_of(R"({"encrypted":)" + e + R"(,"pass":"stale","salt":7})"), true},
        {"members out of order", list_of(R"({"uid":"u1","encrypted":)" + e + R"(,"email":"a@x"})"), false},
        {"a name given twice", list_of(R"({"encrypted":)" + e + R"(,"uid":"u1","uid":"u2"})"), false},
        {"an escape spelled otherwise", list_of(R"({"encrypted":)" + e + R"(,"url":"a\/b\u0041"})"), false},
        {"a nested value", list_of(R"({"encrypted":)" + e + R"(,"tags":{"b":1,"a":[2]}})"), false},
        {"a fraction", list_of(R"({"encrypted":)" + e + R"(,"n":1.0})"), false},
        {"minus zero", list_of(R"({"encrypted":)" + e + R"(,"n":-0})"), false},
        {"an integer past 64 bits", list_of(R"({"encrypted":)" + e + R"(,"n":18446744073709551616})"), false},
        {"another top-level member", R"({"other":1,"passwords":[{"encrypted":)" + e + "}]}", false},
        {"no passwords", R"({"other":[]})", false},
        {"a record secret of nine elements",
         list_of(R"({"encrypted":)" + encrypted(R"([1,2,3,4,"a","b","c","d","e"])") + "}"), true},
        {"a record secret with blanks and escapes",
         list_of(R"({"encrypted":)" + encrypted(R"([ 1 , -2,3,4,"a\"b","\u00e9","c d",""])") + "}"), true},
        {"a record secret with a fraction", list_of(R"({"encrypted":)" + encrypted(R"([-0,2,3,4,"a","b","c","d"])") + "}"),
         true},
        {"an inner length with leading zeros",
         list_of(R"({"encrypted":{"ciphertext":")" + seal_record(kInner, "iv", kSecret).ciphertext_hex +
                 R"(","iv":"iv","len":"0000000000000000000000)" + std::to_string(kSecret.size()) + R"(","tag":")" +
                 seal_record(kInner, "iv", kSecret).tag_hex + R"("}})"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteList general = parse_any_site_list(c.text, kInner);
        const std::optional<SiteList> scanned = scan_plain_site_list(c.text, kInner);
        EXPECT_EQ(scanned.has_value(), c.scanned);
        if (scanned) EXPECT_EQ(*scanned, general);
        EXPECT_EQ(read_site_list(c.text, kInner), general);
        // The text is what the general writer makes of the opened list.
        if (general.is_array) EXPECT_EQ(json_text(parse_json(general.text, "list")), general.text);
    }
}

TEST(SiteListReader, SpansNameTheMembersTheCommandsRead) {
    const std::string text = list_of(R"({"email":"a@x","encrypted":)" + encrypted(kSecret) +
                                     R"(,"phone":5,"uid":"u\"1","url":"https://a"})");
    const SiteList list = read_site_list(text, kInner);
    ASSERT_EQ(list.records.size(), 1u);
    const SiteRecord& record = list.records[0];
    std::string scratch;
    // member_json gives a member's raw JSON text; phone is the number 5, not a string.
    EXPECT_EQ(member_json(list, record.email), "\"a@x\"");
    EXPECT_EQ(member_json(list, record.phone), "5");
    EXPECT_FALSE(member_is_string(list, record.phone));
    // member_string unescapes into scratch, turning u\"1 into u"1.
    EXPECT_EQ(member_string(list, record.uid, scratch), "u\"1");
    // A member the record lacks reads as null.
    EXPECT_EQ(member_json(list, record.username), "null");
    EXPECT_FALSE(member_is_string(list, record.username));
    // complexity, pass_length, salt and pass come from the decrypted secret array.
    EXPECT_EQ(member_json(list, record.complexity), "3");
    EXPECT_EQ(member_json(list, record.pass_length), "16");
    EXPECT_EQ(member_string(list, record.salt, scratch), "salt-a");
    EXPECT_EQ(member_string(list, record.pass, scratch), "0");
}

}  // namespace
}  // namespace gridkey::store
