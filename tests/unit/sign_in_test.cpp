#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/abandoned.h"
#include "common/json.h"
#include "credential_writer.h"
#include "fake_lsblk.h"
#include "pass_gen/sign_in.h"
#include "temp_folder.h"

namespace gridkey::pass_gen {
namespace {

using gridkey::testing::FakeLsblk;
using gridkey::testing::TempFolder;

std::string cell(char seed) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += static_cast<char>('A' + (seed + i * 7) % 26);
    return text;
}

std::string input(const std::string& folder, const std::vector<std::string>& cells) {
    return json_text({{"folder", folder}, {"pass", cells}});
}

TEST(SignIn, RefusedInputAbandonsBeforeHashing) {
    TempFolder root;
    const std::string account = root.path() + "/accounts/a/dat/";
    root.write_json("accounts/a/dat/web/profile.json", {{"hardware_key", 0}});
    root.write_json("accounts/a/dat/settings/profile.json", {{"mask_one", 1}, {"mask_two", 2}, {"sa", "saltsalt"}});
    const std::string refused[] = {
        "not json",
        json_text({{"pass", {cell('a')}}}),
        json_text({{"folder", 3}, {"pass", {cell('a')}}}),
        json_text({{"folder", "web"}, {"pass", cell('a')}}),
        json_text({{"folder", "web"}, {"pass", {cell('a'), 5}}}),
        input("web", {}),
        input("web", {cell('a'), ""}),
        input("web", {"abc"}),  // three pieces: too few
    };
    for (const std::string& text : refused) EXPECT_THROW(sign_in(text, account), Abandoned) << text.substr(0, 40);
}

TEST(SignIn, ProfileMembersThatAbandon) {
    const std::vector<std::string> cells{cell('a'), cell('b')};
    const Json refused[] = {
        {{"mask_one", 1}, {"mask_two", 2}},                        // no sa: the salt "null" is 4 bytes
        {{"mask_one", 1}, {"mask_two", 2}, {"sa", "abcde"}},       // 7 bytes with its quotes
        {{"mask_one", "1x"}, {"mask_two", 2}, {"sa", "abcdef"}},
        {{"mask_one", 1}, {"sa", "abcdef"}},
    };
    for (const Json& profile : refused) EXPECT_THROW(derive_sign_in_secrets(cells, profile), Abandoned) << profile;
}

// One account whose site list was sealed with secrets derived from `cells`.
struct StoreFixture {
    TempFolder root;
    std::string account_folder = root.path() + "/accounts/acct1/dat/";
    std::vector<std::string> cells{cell('a'), cell('b'), cell('c'), cell('d')};
    SignInSecrets secrets;

    StoreFixture() {
        // Masks as numbers here and as digit strings in the stored profile:
        // a sign-in that opens proves both forms give the same secrets.
        secrets = derive_sign_in_secrets(cells, {{"mask_one", 77}, {"mask_two", -123456789}, {"sa", "abcdef"}});
        Json site_list = Json::object();
        site_list["passwords"] = Json::array({gridkey::testing::stored_record(
            {{"uid", "s1"}, {"url", "https://one.test"}}, R"([16,0,1,0,"0","","salt-1",""])", secrets.hash_one)});
        auto files = gridkey::testing::seal_site_list(site_list, secrets.hash_three);
        files.profile["mask_one"] = "77";
        files.profile["mask_two"] = "-123456789";
        files.profile["sa"] = "abcdef";
        files.profile["extensionVer"] = 7;
        root.write_json("accounts/acct1/dat/settings/profile.json", files.profile);
        root.write_json("accounts/acct1/dat/settings/credentials.json", files.credentials);
        root.write_json("accounts/acct1/dat/web/profile.json", {{"hardware_key", 0}});
        root.write_json("accounts/acct1/dat/usb/profile.json", {{"hardware_key", 1}});
    }
};

TEST(SignIn, RoundTripThroughTheSiteList) {
    const StoreFixture store;
    EXPECT_EQ(store.secrets.hash_three.size(), 128u);

    // Right cells, in another order.
    const std::vector<std::string> reordered{store.cells[2], store.cells[0], store.cells[3], store.cells[1]};
    const std::string result = sign_in(input("web", reordered), store.account_folder);
    const Json parsed = Json::parse(result);
    EXPECT_EQ(result, json_text(parsed));
    EXPECT_EQ(parsed["extension_ver"], 7);
    EXPECT_EQ(parsed["hash_one"], store.secrets.hash_one);
    EXPECT_EQ(parsed["hash_two"], store.secrets.hash_two);
    EXPECT_EQ(parsed["hash_three"], store.secrets.hash_three);
    ASSERT_EQ(parsed["data"].size(), 1u);
    EXPECT_EQ(parsed["data"][0]["url"], "https://one.test");
    EXPECT_EQ(parsed["data"][0]["salt"], "salt-1");

    // One cell changed.
    std::vector<std::string> wrong = store.cells;
    wrong[1][10] = wrong[1][10] == 'Z' ? 'Y' : 'Z';
    EXPECT_EQ(sign_in(input("web", wrong), store.account_folder), "incorrect");

    // A required key that no drive holds stops before the profile is read.
    {
        const FakeLsblk no_drives(R"({"blockdevices":[]})");
        EXPECT_EQ(sign_in(input("usb", store.cells), store.account_folder), "usb_fail");
        EXPECT_TRUE(no_drives.ran());
    }
    // A key found on a drive joins the cells, so this store no longer opens.
    {
        store.root.write_json("drive/.velk_usbstorage_key.json",
                              {{"accounts", {{{"id", "acct1"}, {"key", "hardware-key-text"}}}}});
        const FakeLsblk one_drive(
            json_text({{"blockdevices", {{{"rm", true}, {"mountpoint", store.root.path() + "/drive"}}}}}));
        EXPECT_EQ(sign_in(input("usb", store.cells), store.account_folder), "incorrect");
    }
}

}  // namespace
}  // namespace gridkey::pass_gen
