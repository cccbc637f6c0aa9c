// The store writer against the service's own opener: what the tool seals
// must open with the same sources and with no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/abandoned.h"
#include "platform/files.h"
#include "store/credential_reader.h"
#include "store/credential_record.h"
#include "store/profile.h"
#include "pass_gen/site_password.h"
#include "temp_folder.h"

#include "tools/store/account.h"
#include "tools/store/atomic_file.h"
#include "tools/store/key_file.h"
#include "tools/store/password_mask.h"
#include "tools/store/random.h"
#include "tools/store/root.h"
#include "tools/store/sign_in.h"
#include "tools/store/site.h"
#include "store/credential_writer.h"

namespace gridkey::tool {
namespace {

using testing::TempFolder;

// Builds a full site record with every member the sealer checks; uid also varies url and salt, and
// only pass and passLength come from the arguments.
Json site(const std::string& uid, const std::string& pass, std::int64_t length) {
    return Json{{"uid", uid},         {"url", "https://" + uid + ".example"},
                {"email", "e@x"},     {"phone", ""},
                {"username", "ann"},  {"passLength", length},
                {"passLengthOld", 8}, {"complexity", 3},
                {"complexityOld", 1}, {"pass", pass},
                {"passOld", "0"},     {"salt", "salt-" + uid},
                {"saltOld", "old-salt"}};
}

TEST(StoreWriter, RecordOpensOnlyWithItsSources) {
    const std::vector<std::string> plaintexts = {"", "x", "[16,16,1,1,\"0\",\"0\",\"s\",\"s\"]",
                                                 "caf\u00e9 \u2603 \U0001F511", std::string(5000, 'z')};
    for (const std::string& plain : plaintexts) {
        // The first 20 characters are enough to tell the cases apart and keep the 5000-character
        // trace short.
        SCOPED_TRACE(plain.substr(0, 20));
        const store::SealedRecord sealed = store::seal_record("key source", "nonce source", plain);
        // Length counts bytes, not characters. The hex ciphertext is twice that length, so there
        // is no padding, and the tag is 32 hex digits, which is 16 bytes.
        EXPECT_EQ(sealed.length, plain.size());
        EXPECT_EQ(sealed.tag_hex.size(), 32u);
        EXPECT_EQ(sealed.ciphertext_hex.size(), 2 * plain.size());

        const auto open = [&](std::string_view key, std::string_view nonce) {
            return store::open_record(sealed.length, key, sealed.ciphertext_hex, nonce, sealed.tag_hex);
        };
        const store::OpenedRecord right = open("key source", "nonce source");
        EXPECT_TRUE(right.ok);
        EXPECT_EQ(right.text, plain);
        // Changing one character in either source must make the open fail with ok false rather
        // than throw.
        EXPECT_FALSE(open("key sourcE", "nonce source").ok);
        EXPECT_FALSE(open("key source", "nonce sourcE").ok);
    }
}

TEST(StoreWriter, FreshNonceSourcesEveryTime) {
    const Json records = Json::array({site("a", "0", 16)});
    const store::SealedSiteList first = store::seal_site_list(records, "outer", "inner");
    const store::SealedSiteList second = store::seal_site_list(records, "outer", "inner");
    // The same list and sources sealed twice must differ in iv and data, so the nonce source is
    // fresh on each call; len depends only on the plaintext.
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.credentials["data"], second.credentials["data"]);
    EXPECT_EQ(first.len, second.len);
}

// Writes the sealed list as an account's two files and opens it as a
// sign-in does.
std::optional<store::SiteList> write_and_open(const TempFolder& folder, const store::SealedSiteList& sealed,
                                              std::string_view outer, std::string_view inner) {
    Json profile{{"grid", 2}, {"extensionVer", 1}};
    // Copies the sealed list's members into the profile that read_account_profile reads back
    // beside the credentials file.
    store::set_credential_members(profile, sealed);
    folder.write_json("settings/profile.json", profile);
    folder.write_json("settings/credentials.json", sealed.credentials);
    const std::string settings = folder.path() + "/settings/";
    // A wrong outer source yields nullopt. A wrong inner source throws Abandoned, as the
    // round-trip test shows.
    return store::open_site_list(settings, store::read_account_profile(settings), outer, inner);
}

TEST(StoreWriter, SiteListRoundTripThroughTheOpener) {
    const std::vector<Json> lists = {
        Json::array(),
        Json::array({site("one", "0", 16)}),
        // A mask with a NUL, non-ASCII and a pair; negative and zero numbers.
        Json::array({site("a", std::string("m\0\u00e9\U0001F511", 8), -3), site("b", "", 0),
                     site("c", "0", 128)}),
    };
    for (const Json& records : lists) {
        SCOPED_TRACE(records.size());
        TempFolder folder;
        const store::SealedSiteList sealed = store::seal_site_list(records, "hash three", "hash one");
        EXPECT_TRUE(sealed.credentials.is_object());
        const auto opened = write_and_open(folder, sealed, "hash three", "hash one");
        ASSERT_TRUE(opened);
        // Comparing parsed JSON, not text, means member order and number formatting do not matter.
        EXPECT_EQ(parse_json(opened->text, "opened"), records);

        EXPECT_FALSE(write_and_open(folder, sealed, "hash threE", "hash one"));
        // An empty list has no record sealed with the inner source, so a wrong inner source can
        // only be noticed when there are records.
        if (!records.empty()) {
            EXPECT_THROW(write_and_open(folder, sealed, "hash three", "hash onE"), Abandoned);
        }
    }
}

TEST(StoreWriter, StoredRecordKeepsVisibleMembersAndHidesTheSecret) {
    Json record = site("u1", "mask", 20);
    record["note"] = "kept";
    // The secret members must all move out of the visible record, while visible members and
    // unknown ones such as note are copied unchanged.
    const Json stored = store::seal_site_record(record, "inner");
    for (const char* hidden : {"passLength", "passLengthOld", "complexity", "complexityOld", "pass", "passOld",
                               "salt", "saltOld"}) {
        EXPECT_FALSE(stored.contains(hidden)) << hidden;
    }
    for (const char* kept : {"uid", "url", "email", "phone", "username", "note"}) {
        EXPECT_EQ(stored[kept], record[kept]) << kept;
    }
    // The inner length is a string of digits, as the opener requires.
    EXPECT_TRUE(stored["encrypted"]["len"].is_string());
}

TEST(StoreWriter, RefusesRecordsTheOpenerWouldRefuse) {
    // Each fault gives a member the wrong JSON type: a double, a string of digits, null, 2^63 (one
    // past the largest std::int64_t), a number for pass and an array for a salt.
    const std::vector<std::pair<const char*, Json>> faults = {
        {"passLength", 12.0},
        {"passLength", "12"},
        {"complexity", nullptr},
        {"passLengthOld", std::uint64_t{1} << 63},
        {"pass", 0},
        {"saltOld", Json::array()},
    };
    for (const auto& [name, value] : faults) {
        Json record = site("u", "0", 16);
        record[name] = value;
        EXPECT_THROW(store::seal_site_record(record, "inner"), std::invalid_argument) << name << " = " << value;
    }
    Json missing = site("u", "0", 16);
    missing.erase("salt");
    EXPECT_THROW(store::seal_site_record(missing, "inner"), std::invalid_argument);
    // A site list must be a JSON array; an object is refused before anything is sealed.
    EXPECT_THROW(store::seal_site_list(Json::object(), "o", "i"), std::invalid_argument);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNothingBeside) {
    TempFolder folder;
    const std::string path = folder.path() + "/file.json";
    replace_file_atomically(path, "first, longer content");
    // A shorter second write must leave no tail of the first, and the folder must hold only the
    // target, with no staged copy.
    replace_file_atomically(path, "second");
    EXPECT_EQ(platform::read_text_file(path, "file"), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, FailureLeavesTheTargetAlone) {
    TempFolder folder;
    EXPECT_THROW(replace_file_atomically(folder.path() + "/missing/file", "x"), std::runtime_error);
    const std::string target = folder.write("kept", "kept");
    std::filesystem::create_directory(folder.path() + "/folder");
    // A folder in the way of the rename: the staged file must not stay behind.
    EXPECT_THROW(replace_file_atomically(folder.path() + "/folder", "x"), std::runtime_error);
    EXPECT_EQ(platform::read_text_file(target, "kept"), "kept");
    // The two entries are the kept file and the folder in the way.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

// Runs the service's own generator with a fixed salt and hash, passing complexity and length as
// decimal text and the mask; std::get assumes the string result.
std::string service_password(std::int64_t complexity, std::uint64_t length, const std::string& mask) {
    const std::string complexity_text = std::to_string(complexity), length_text = std::to_string(length);
    return std::get<std::string>(
        pass_gen::site_password({"site salt", complexity_text, length_text, mask}, "hash two"));
}

TEST(PasswordMask, TheServiceMixesTheMaskIntoTheChosenPassword) {
    struct Case {
        std::int64_t complexity;
        std::uint64_t length;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {1, 20, "correct horse"},
        {1, 128, std::string(128, 'x')},
        {2, 12, "S\u00e9same"},
        {3, 128, "\U0001D11E clef \u2603"},  // a surrogate pair stays a pair under the mask
        {3, 10, "\x01\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Mask "0" means no mask, so this derives the plain password and computes the mask that
        // turns it into the chosen one. Generating again with that mask must then give the chosen
        // password exactly.
        const std::string mask = password_mask(service_password(c.complexity, c.length, "0"), c.chosen);
        EXPECT_NE(mask, "0");
        EXPECT_EQ(service_password(c.complexity, c.length, mask), c.chosen);
    }
}

TEST(PasswordMask, RefusesWhatNoMaskCanReach) {
    const std::string derived = service_password(1, 8, "0");
    // The one-character password whose mask would be "0", read as no mask.
    const std::string zero_mask(1, static_cast<char>(derived[0] ^ '0'));
    // Refused: an empty password, nine characters against a length of 8, a lone UTF-8 lead byte,
    // and the password whose mask would read as none.
    for (const std::string& chosen : {std::string(), std::string("123456789"), std::string("\xc3"), zero_mask}) {
        EXPECT_THROW(password_mask(derived, chosen), std::runtime_error) << chosen;
    }
}

}  // namespace
}  // namespace gridkey::tool
