/*
 * Checks how a sign-in opens the sealed site list. Each case writes a profile and a credential
 * file into a fresh temporary settings folder, reads the profile, and then opens the list with an
 * outer and an inner secret. There are three outcomes: the passwords array as text, an "incorrect"
 * result when a seal fails its check, or an Abandoned exception when the input is malformed.
 * Table-driven tests tamper with the written files, vary the sealed list's content and vary the
 * credential file's JSON layout. A last test opens a single record on its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/abandoned.h"
#include "credential_writer.h"
#include "platform/files.h"
#include "store/credential_reader.h"
#include "store/credential_record.h"
#include "store/profile.h"
#include "temp_folder.h"

namespace gridkey::store {
namespace {

using gridkey::testing::CredentialFiles;
using gridkey::testing::seal_site_list;
using gridkey::testing::stored_record;
using gridkey::testing::TempFolder;

// The outer secret ends in a non-ASCII character, so the sealing and opening paths see multi-byte
// UTF-8 bytes and not only ASCII.
constexpr std::string_view kOuter = "outer-secret-\u00e9";
constexpr std::string_view kInner = "inner-secret";
// The record secret is in the order the reader maps it: passLength, passLengthOld, complexity,
// complexityOld, then pass, passOld, salt and saltOld, as the first test checks one by one.
constexpr std::string_view kSecret = R"([12,10,1,3,"0","old-pass","salt-a","salt-b"])";

// The visible part carries its own "pass" member, which the opened record must overwrite with the
// value from the secret.
Json visible_site() {
    return {{"url", "https://example.test"}, {"email", "a@b.test"}, {"uid", "u1"}, {"pass", "stale"}};
}

// The extra top-level member must not reach the caller, because only the passwords array comes
// back as text.
Json site_list_with(const std::vector<Json>& records) {
    return {{"passwords", records}, {"other", "never returned"}};
}

// Any digit other than '0' becomes '0' and '0' becomes '1', so the result always differs at `at`
// and is still hex of the same length, e.g. "a3" at 0 gives "03".
std::string flip_digit(std::string hex, std::size_t at) {
    hex[at] = hex[at] == '0' ? '1' : '0';
    return hex;
}

std::string to_hex_byte(char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    return {kDigits[byte >> 4], kDigits[byte & 0x0f]};
}

// Lets a test check that upper-case hex digits in tag and data decode the same as lower-case ones.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// When the list did not open, ok is false and text holds the word "incorrect" instead of list
// text.
struct OpenedText {
    bool ok = false;
    std::string text;  // the opened list's text, or "incorrect"
};

// The opening as a sign-in runs it: the profile, then the credential file.
OpenedText open_credentials(const std::string& settings, std::string_view outer, std::string_view inner) {
    // The profile is read first because open_site_list takes the nonce source, tag and length from
    // it.
    const AccountProfile profile = read_account_profile(settings);
    const std::optional<SiteList> sites = open_site_list(settings, profile, outer, inner);
    // An empty optional means the seal failed its check. Malformed files throw Abandoned instead
    // and never reach this line.
    if (!sites) return {false, "incorrect"};
    return {true, sites->text};
}

// Owns one temporary settings folder per case, so no case sees another case's files.
struct Store {
    // The folder must be declared before settings: members initialise in declaration order, and
    // settings calls folder.path().
    TempFolder folder;
    std::string settings;
    // The path ends in a slash because the reader joins file names straight onto it.
    explicit Store(const CredentialFiles& files) : settings(folder.path() + "/settings/") {
        folder.write_json("settings/profile.json", files.profile);
        folder.write_json("settings/credentials.json", files.credentials);
    }
    // By default it opens with the secrets the helpers sealed with, so callers only pass a secret
    // to test a wrong one.
    OpenedText open(std::string_view outer = kOuter, std::string_view inner = kInner) const {
        return open_credentials(settings, outer, inner);
    }
};

TEST(CredentialFile, OpensSiteListAndReplacesSecretMembers) {
    const Store store(seal_site_list(site_list_with({stored_record(visible_site(), kSecret, kInner)}), kOuter));
    const OpenedText opened = store.open();
    ASSERT_TRUE(opened.ok);
    const Json sites = Json::parse(opened.text);
    ASSERT_EQ(sites.size(), 1u);
    const Json& site = sites[0];
    // The "encrypted" member is dropped once its secret has been merged into the site.
    EXPECT_FALSE(site.contains("encrypted"));
    EXPECT_EQ(site["url"], "https://example.test");
    EXPECT_EQ(site["email"], "a@b.test");
    // The values 12, 10, 1 and 3 are the first four numbers of kSecret, in the order given above.
    EXPECT_EQ(site["passLength"], 12);
    EXPECT_EQ(site["passLengthOld"], 10);
    EXPECT_EQ(site["complexity"], 1);
    EXPECT_EQ(site["complexityOld"], 3);
    EXPECT_EQ(site["pass"], "0");  // the stored "stale" is replaced
    EXPECT_EQ(site["passOld"], "old-pass");
    EXPECT_EQ(site["salt"], "salt-a");
    EXPECT_EQ(site["saltOld"], "salt-b");
    EXPECT_EQ(opened.text, json_text(sites));  // compact, sorted members
}

// Tampering with the files after they were written.
struct TamperCase {
    const char* name;
    std::function<void(Json& profile, Json& credentials)> tamper;
    std::optional<std::string> outcome;  // nullopt: abandoned; "incorrect": did not open; else opens
};

TEST(CredentialFile, TamperedFilesTable) {
    const CredentialFiles original =
        seal_site_list(site_list_with({stored_record(visible_site(), kSecret, kInner)}), kOuter);
    // The original values are captured once so that each lambda can derive its tampered value from
    // untouched files.
    const std::string tag = original.profile["tag"];
    const std::string data = original.credentials["data"];
    const std::uint64_t length = original.profile["len"];

    // Hex that decodes but does not authenticate counts as "incorrect". Structural faults abandon.
    // For the tag, an odd digit count cannot decode to bytes and abandons, while an even count of
    // the wrong size only fails the check. Changing the iv changes the nonce, so the check fails.
    // A len that is off by one, held as a string or held as a double abandons.
    const TamperCase cases[] = {
        {"untouched", [](Json&, Json&) {}, "opens"},
        {"one digit of data", [&](Json&, Json& c) { c["data"] = flip_digit(data, 5); }, "incorrect"},
        {"one digit of tag", [&](Json& p, Json&) { p["tag"] = flip_digit(tag, 31); }, "incorrect"},
        {"iv changed", [](Json& p, Json&) { p["iv"] = "list-iw"; }, "incorrect"},
        {"tag of 30 digits", [&](Json& p, Json&) { p["tag"] = tag.substr(0, 30); }, "incorrect"},
        {"tag of 34 digits", [&](Json& p, Json&) { p["tag"] = tag + "00"; }, "incorrect"},
        {"tag of 31 digits", [&](Json& p, Json&) { p["tag"] = tag.substr(0, 31); }, std::nullopt},
        {"upper-case hex", [&](Json& p, Json& c) { p["tag"] = upper(tag), c["data"] = upper(data); }, "opens"},
        {"len one too large", [&](Json& p, Json&) { p["len"] = length + 1; }, std::nullopt},
        {"len as string", [&](Json& p, Json&) { p["len"] = std::to_string(length); }, std::nullopt},
        {"len as 12.0 form", [&](Json& p, Json&) { p["len"] = static_cast<double>(length); }, std::nullopt},
        {"data not hex", [&](Json&, Json& c) { c["data"] = "zz" + data.substr(2); }, std::nullopt},
        {"data missing", [](Json&, Json& c) { c.erase("data"); }, std::nullopt},
        {"iv not a string", [](Json& p, Json&) { p["iv"] = 7; }, std::nullopt},
    };
    for (const TamperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case tampers with a fresh copy, so changes never build up from one case to the
        // next.
        CredentialFiles files = original;
        c.tamper(files.profile, files.credentials);
        const Store store(files);
        if (!c.outcome) {
            EXPECT_THROW(store.open(), Abandoned);
            continue;
        }
        const OpenedText opened = store.open();
        // Only "opens" expects ok. Both "incorrect" and abandonment must fail to yield text.
        EXPECT_EQ(opened.ok, *c.outcome == "opens");
        if (*c.outcome == "incorrect") {
            EXPECT_EQ(opened.text, "incorrect");
        }
    }
}

TEST(CredentialFile, WrongOuterSecretIsIncorrectNotAbandoned) {
    const Store store(seal_site_list(site_list_with({stored_record(visible_site(), kSecret, kInner)}), kOuter));
    std::string wrong(kOuter);
    // Changing one character keeps the secret's length and the files intact, so only the check can
    // fail. A wrong secret must read as incorrect, not as broken files.
    wrong[0] = 'O';
    const OpenedText opened = store.open(wrong);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.text, "incorrect");
}

// What the opened site list and its record secrets may hold.
struct ContentCase {
    const char* name;
    Json site_list;
    std::optional<std::string> passwords_text;  // nullopt: abandoned
};

TEST(CredentialFile, SiteListContentTable) {
    // The inner len is turned from a string into a number. Inner records need len as a string,
    // unlike the profile's len, which must be an integer number.
    Json inner_number_len = stored_record(visible_site(), kSecret, kInner);
    inner_number_len["encrypted"]["len"] = std::stoi(inner_number_len["encrypted"]["len"].get<std::string>());
    const Json good = stored_record(visible_site(), kSecret, kInner);

    // The expected text lists members in sorted order, and a record with an empty visible part
    // yields only secret members. A ninth secret element is ignored and negative lengths are kept.
    // Fractional, string and over-wide numbers, 2^63 being one past the largest signed 64-bit
    // value, abandon, as does a wrong element count or type. One record sealed with another inner
    // secret abandons the whole list, even with good records around it.
    const ContentCase cases[] = {
        {"no passwords member", {{"other", 1}}, "null"},
        {"empty passwords", {{"passwords", Json::array()}}, "[]"},
        {"nine secret elements", site_list_with({stored_record({}, R"([1,2,3,4,"a","b","c","d","ignored"])", kInner)}),
         R"([{"complexity":3,"complexityOld":4,"pass":"a","passLength":1,"passLengthOld":2,"passOld":"b","salt":"c","saltOld":"d"}])"},
        {"negative length", site_list_with({stored_record({}, R"([-3,0,0,0,"","","",""])", kInner)}),
         R"([{"complexity":0,"complexityOld":0,"pass":"","passLength":-3,"passLengthOld":0,"passOld":"","salt":"","saltOld":""}])"},
        {"fractional length", site_list_with({stored_record({}, R"([12.0,0,0,0,"","","",""])", kInner)}), std::nullopt},
        {"length as string", site_list_with({stored_record({}, R"(["12",0,0,0,"","","",""])", kInner)}), std::nullopt},
        {"seven secret elements", site_list_with({stored_record({}, R"([1,2,3,4,"a","b","c"])", kInner)}), std::nullopt},
        {"string member not a string", site_list_with({stored_record({}, R"([1,2,3,4,"a","b","c",5])", kInner)}),
         std::nullopt},
        {"integer past 64 bits", site_list_with({stored_record({}, R"([9223372036854775808,0,0,0,"","","",""])", kInner)}),
         std::nullopt},
        {"secret not JSON", site_list_with({stored_record({}, "not json", kInner)}), std::nullopt},
        {"inner len as number", site_list_with({inner_number_len}), std::nullopt},
        {"one record with another inner secret",
         site_list_with({good, stored_record(visible_site(), kSecret, "another-secret"), good}), std::nullopt},
        {"record without encrypted", site_list_with({visible_site()}), std::nullopt},
        {"passwords not an array", {{"passwords", {{"a", 1}}}}, std::nullopt},
        {"site list not an object", Json::array(), std::nullopt},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store(seal_site_list(c.site_list, kOuter));
        if (!c.passwords_text) {
            EXPECT_THROW(store.open(), Abandoned);
            continue;
        }
        const OpenedText opened = store.open();
        EXPECT_TRUE(opened.ok);
        EXPECT_EQ(opened.text, *c.passwords_text);
    }
}

TEST(CredentialFile, MissingOrInvalidFilesAbandonWithErr) {
    const CredentialFiles files = seal_site_list(site_list_with({}), kOuter);
    {
        TempFolder folder;
        folder.write_json("settings/profile.json", files.profile);
        try {
            // The credential file was never written, so opening must throw and not return
            // "incorrect".
            open_credentials(folder.path() + "/settings/", kOuter, kInner);
            ADD_FAILURE() << "a missing credential file must abandon";
        } catch (const Abandoned& abandoned) {
            // rfind with position 0 only matches at the start, so this checks that the message
            // begins with "Err".
            EXPECT_EQ(std::string(abandoned.what()).rfind("Err", 0), 0u);
        }
    }
    {
        TempFolder folder;
        folder.write_json("settings/profile.json", files.profile);
        // Truncated JSON in the credential file abandons just as a missing file does.
        folder.write("settings/credentials.json", "{\"data\":");
        EXPECT_THROW(open_credentials(folder.path() + "/settings/", kOuter, kInner), Abandoned);
    }
}

// The credential file is read as JSON whatever its layout: only `data` counts.
TEST(CredentialFile, CredentialFileLayoutsTable) {
    const CredentialFiles files = seal_site_list(site_list_with({}), kOuter);
    const std::string data = files.credentials["data"].get<std::string>();
    const std::string escaped_first = "\\u00" + to_hex_byte(data[0]) + data.substr(1);
    struct Case {
        std::string text;
        bool opens;
    };
    const Case cases[] = {
        {"{\"data\":\"" + data + "\"}", true},
        {" \n{ \"data\" :\t\"" + data + "\" }\r\n", true},
        {"{\"data\":\"" + data + "\",\"other\":[1,2]}", true},
        {"{\"other\":{},\"data\":\"" + data + "\"}", true},
        {"{\"data\":\"" + escaped_first + "\"}", true},
        {"\xEF\xBB\xBF{\"data\":\"" + data + "\"}", false},  // a byte order mark is not JSON
        {"{\"data\":\"0\",\"data\":\"" + data + "\"}", true},  // the last of a repeated name counts
        {"{\"data\":\"" + data + "\",\"data\":\"0\"}", false},
        {"{\"data\":\"" + data + "\"} x", false},
        {"{\"data\":\"" + data + "\"}{}", false},
        {"{\"data\":\" " + data + "\"}", false},
        {"{\"data\":1}", false},
        {"[\"" + data + "\"]", false},
        {"{\"data\":\"" + data, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write_json("settings/profile.json", files.profile);
        folder.write("settings/credentials.json", c.text);
        const std::string settings = folder.path() + "/settings/";
        if (c.opens) {
            // The sealed list has an empty passwords array, so a successful open yields "[]". The
            // first 40 characters label the failing layout.
            EXPECT_EQ(open_credentials(settings, kOuter, kInner).text, "[]") << c.text.substr(0, 40);
        } else {
            EXPECT_THROW(open_credentials(settings, kOuter, kInner), Abandoned) << c.text.substr(0, 40);
        }
    }
}

TEST(CredentialFile, RecordFailingItsCheckYieldsZeroBytes) {
    // The key source "key" and the nonce source "nonce" are the seal inputs, in the helper's
    // parameter order.
    const auto sealed = gridkey::testing::seal_record("secret text", "key", "nonce");
    const OpenedRecord good = open_record(sealed.length, "key", sealed.ciphertext_hex, "nonce", sealed.tag_hex);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.text, "secret text");
    // Changing only one letter of the key makes the check fail. The result is then a zero-filled
    // text of the sealed length, never partial plaintext.
    const OpenedRecord bad = open_record(sealed.length, "kez", sealed.ciphertext_hex, "nonce", sealed.tag_hex);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, std::string(sealed.length, '\0'));
}

}  // namespace
}  // namespace gridkey::store
