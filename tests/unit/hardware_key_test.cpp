/*
 * Tests look_up_hardware_key, which reads the folder profile below an account folder and, only
 * when its hardware_key is the integer 1, asks lsblk for removable drives and searches their key
 * files for the account's entry. KeyFixture builds the storage root, the profile and the drive
 * folders, and FakeLsblk puts a script first on PATH that prints the fixture's listing and records
 * whether it ran. The lookup helper folds the result into one text, so a table can state a found
 * key, a missing key, no requirement or an abandonment. Bad folder names and unreadable input must
 * abandon, and in the folder cases before any drive is listed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/abandoned.h"
#include "common/json.h"
#include "fake_lsblk.h"
#include "store/hardware_key.h"
#include "temp_folder.h"

namespace gridkey::store {
namespace {

using gridkey::testing::FakeLsblk;
using gridkey::testing::TempFolder;

// A storage root with account "acct1" whose folder profile `sub` holds
// `hardware_key`, and drive folders listed by a fake lsblk.
struct KeyFixture {
    TempFolder root;
    // The trailing slash and the acct1 field matter: the drive entries are matched against acct1,
    // and a shorter path is refused.
    std::string account_folder = root.path() + "/accounts/acct1/dat/";

    void folder_profile(const Json& hardware_key) const {
        root.write_json("accounts/acct1/dat/sub/profile.json", {{"hardware_key", hardware_key}});
    }
    std::string drive(const std::string& name) const { return root.path() + "/drives/" + name; }
    void key_file(const std::string& drive_name, const Json& content) const {
        root.write_json("drives/" + drive_name + "/.velk_usbstorage_key.json", content);
    }
    // A non-removable device mounted at the root comes first, so the search has to skip it; every
    // named drive follows as removable and is mounted under root/drives.
    std::string listing(const std::vector<std::string>& drive_names) const {
        Json devices = Json::array({{{"rm", false}, {"mountpoint", "/"}}});
        for (const auto& name : drive_names) devices.push_back({{"rm", true}, {"mountpoint", drive(name)}});
        return json_text({{"blockdevices", devices}});
    }
};

Json accounts(std::vector<Json> entries) { return {{"accounts", entries}}; }

// The lookup's result as one text: the key, "fail" when missing, "0" when
// none is required.
std::string lookup(std::string_view folder, std::string_view account_folder) {
    const HardwareKey key = look_up_hardware_key(folder, account_folder);
    switch (key.kind) {
        case HardwareKey::Kind::not_required: return "0";
        case HardwareKey::Kind::missing: return "fail";
        case HardwareKey::Kind::found: break;
    }
    return "key:" + key.text;
}

TEST(HardwareKey, DriveSearchTable) {
    struct Case {
        const char* name;
        // A null content means the drive exists without a key file, a string is written as raw
        // text, and any other JSON is written as JSON.
        std::vector<std::pair<std::string, Json>> key_files;  // drive name -> content (null: no file)
        std::optional<std::string> result;                    // nullopt: abandoned
    };
    const Json mine = {{"id", "acct1"}, {"key", "key-one"}};
    const Case cases[] = {
        {"first drive wins",
         {{"a", accounts({mine})}, {"b", accounts({{{"id", "acct1"}, {"key", "key-two"}}})}},
         "key:key-one"},
        {"other accounts skipped",
         {{"a", accounts({{{"id", "acct2"}, {"key", "x"}}})}, {"b", accounts({{{"id", "acct2"}}, mine})}},
         "key:key-one"},
        {"no key file on the first drive", {{"a", nullptr}, {"b", accounts({mine})}}, "key:key-one"},
        {"only other accounts", {{"a", accounts({{{"id", "acct2"}, {"key", "x"}}})}}, "fail"},
        {"no drives", {}, "fail"},
        {"numeric id does not match", {{"a", accounts({{{"id", 1}, {"key", "x"}}})}}, "fail"},
        {"empty key returned as is", {{"a", accounts({{{"id", "acct1"}, {"key", ""}}})}}, "key:"},
        {"key text 0 is no key", {{"a", accounts({{{"id", "acct1"}, {"key", "0"}}})}}, "0"},
        {"key text fail is a missing key", {{"a", accounts({{{"id", "acct1"}, {"key", "fail"}}})}}, "fail"},
        {"key not a string", {{"a", accounts({{{"id", "acct1"}, {"key", 5}}})}, {"b", accounts({mine})}}, std::nullopt},
        {"accounts not an array", {{"a", {{"accounts", mine}}}, {"b", accounts({mine})}}, std::nullopt},
        {"key file not JSON", {{"a", "not json"}, {"b", accounts({mine})}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFixture fixture;
        // The integer 1 is the only profile value that makes the lookup list drives.
        fixture.folder_profile(1);
        std::vector<std::string> names;
        for (const auto& [drive, content] : c.key_files) {
            names.push_back(drive);
            // A file other than the key file is written so the drive folder still exists.
            if (content.is_null()) {
                fixture.root.write("drives/" + drive + "/other.txt", "");
            } else if (content.is_string()) {
                fixture.root.write("drives/" + drive + "/.velk_usbstorage_key.json", content.get<std::string>());
            } else {
                fixture.key_file(drive, content);
            }
        }
        // FakeLsblk is created after all files are written and restores PATH when each loop pass
        // ends.
        const FakeLsblk lsblk(fixture.listing(names));
        if (!c.result) {
            EXPECT_THROW(lookup("sub", fixture.account_folder), Abandoned);
        } else {
            EXPECT_EQ(lookup("sub", fixture.account_folder), *c.result);
        }
        // The drive list is read in every case, including those that abandon.
        EXPECT_TRUE(lsblk.ran());
    }
}

TEST(HardwareKey, OnlyTheIntegerOneAsksForAKey) {
    // A float 1.0, true, the text "1" and an array holding 1 are all treated as no requirement.
    const Json not_required[] = {0, 2, 1.0, 1.5, true, "1", nullptr, Json::array({1})};
    for (const Json& value : not_required) {
        SCOPED_TRACE(json_text(value));
        KeyFixture fixture;
        fixture.folder_profile(value);
        fixture.key_file("a", accounts({{{"id", "acct1"}, {"key", "k"}}}));
        const FakeLsblk lsblk(fixture.listing({"a"}));
        EXPECT_EQ(lookup("sub", fixture.account_folder), "0");
        // With no key required, no drive is ever listed.
        EXPECT_FALSE(lsblk.ran());
    }
}

// Every folder that escapes the account folder, uses a backslash or a drive-letter colon, or holds
// a NUL is refused before lsblk runs.
TEST(HardwareKey, FolderMustStayInsideTheAccountFolder) {
    KeyFixture fixture;
    fixture.folder_profile(1);
    // A profile one level up that a ".." would reach.
    fixture.root.write_json("accounts/acct1/profile.json", {{"hardware_key", 0}});
    const FakeLsblk lsblk(fixture.listing({}));
    // Cut short at the NUL, the path would name sub's own profile.
    const std::string with_nul = std::string("sub/profile.json") + '\0';
    for (const std::string& folder :
         std::initializer_list<std::string>{"..", "../dat/sub", "sub/../..", "a\\b", "c:x", "sub/..", with_nul}) {
        SCOPED_TRACE(folder);
        EXPECT_THROW(lookup(folder, fixture.account_folder), Abandoned);
    }
    // A folder without a profile also abandons instead of counting as no requirement.
    EXPECT_THROW(lookup("missing", fixture.account_folder), Abandoned);
    EXPECT_THROW(lookup("sub", "acct1/dat"), Abandoned);  // too few fields
    EXPECT_FALSE(lsblk.ran());
}

TEST(HardwareKey, UnreadableDriveListAbandons) {
    KeyFixture fixture;
    fixture.folder_profile(1);
    // lsblk prints text that is not JSON, which must abandon rather than count as no drives.
    const FakeLsblk lsblk("lsblk: failed");
    EXPECT_THROW(lookup("sub", fixture.account_folder), Abandoned);
}

}  // namespace
}  // namespace gridkey::store
