#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.h"
#include "credential_writer.h"
#include "pass_gen/sign_in.h"
#include "store/credential_reader.h"
#include "store/profile.h"
#include "temp_folder.h"

namespace gridkey::pass_gen {
namespace {

using gridkey::testing::TempFolder;

std::string cell(char seed) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += static_cast<char>('A' + (seed + i * 7) % 26);
    return text;
}

struct Profile {
    std::string mask_one = "1", mask_two = "2", salt = "\"saltsalt\"";
};

std::variant<SignInSecrets, Fault> derive(const std::vector<std::string>& cells, const Profile& profile = {}) {
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    return derive_sign_in_secrets({views, profile.mask_one, profile.mask_two, profile.salt});
}

std::optional<Fault> fault_of(const std::variant<SignInSecrets, Fault>& derived) {
    if (const auto* fault = std::get_if<Fault>(&derived)) return *fault;
    return std::nullopt;
}

TEST(SignIn, RefusedInputIsFoundBeforeHashing) {
    struct Case {
        std::vector<std::string> cells;
        Profile profile;
        Fault fault;
    };
    const Case cases[] = {
        {{}, {}, Fault::no_cells},
        {{cell('a'), ""}, {}, Fault::empty_cell},
        {std::vector<std::string>(10001, "x"), {}, Fault::too_many_cells},
        {{"abc"}, {}, Fault::too_few_pieces},  // three pieces
        {{cell('a')}, {"1x", "2", "\"abcdef\""}, Fault::unreadable_mask_one},
        {{cell('a')}, {"1", "null", "\"abcdef\""}, Fault::unreadable_mask_two},
        {{cell('a')}, {"1", "2", "null"}, Fault::short_salt},       // no sa: "null" is 4 bytes
        {{cell('a')}, {"1", "2", "\"abcde\""}, Fault::short_salt},  // 7 bytes with its quotes
    };
    for (const Case& c : cases) EXPECT_EQ(fault_of(derive(c.cells, c.profile)), c.fault) << describe(c.fault);
}

// One account whose site list was sealed with secrets derived from `cells`.
struct StoreFixture {
    TempFolder root;
    std::string settings = root.path() + "/accounts/acct1/dat/settings/";
    std::vector<std::string> cells{cell('a'), cell('b'), cell('c'), cell('d')};
    SignInSecrets secrets;

    StoreFixture() {
        // Masks as numbers here and as digit strings in the stored profile:
        // a sign-in that opens proves both forms give the same secrets.
        secrets = std::get<SignInSecrets>(derive(cells, {"77", "-123456789", "\"abcdef\""}));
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
    }

    // The derivation as a sign-in feeds it from the stored profile, and the
    // opening of the site list with its secrets.
    std::optional<store::SiteList> sign_in(const std::vector<std::string>& picked) const {
        const store::AccountProfile profile = store::read_account_profile(settings);
        const auto derived = derive(picked, {profile.mask_one_text, profile.mask_two_text, profile.salt_text});
        const auto& found = std::get<SignInSecrets>(derived);
        return store::open_site_list(settings, profile, found.hash_three, found.hash_one);
    }
};

TEST(SignIn, RoundTripThroughTheSiteList) {
    const StoreFixture store;
    EXPECT_EQ(store.secrets.hash_three.size(), 128u);

    // Right cells, in another order.
    const auto opened = store.sign_in({store.cells[2], store.cells[0], store.cells[3], store.cells[1]});
    ASSERT_TRUE(opened);
    const Json sites = Json::parse(opened->text);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0]["url"], "https://one.test");
    EXPECT_EQ(sites[0]["salt"], "salt-1");

    // One cell changed, or a hardware key text added as one more cell.
    std::vector<std::string> wrong = store.cells;
    wrong[1][10] = wrong[1][10] == 'Z' ? 'Y' : 'Z';
    EXPECT_FALSE(store.sign_in(wrong));
    std::vector<std::string> with_key = store.cells;
    with_key.push_back("hardware-key-text");
    EXPECT_FALSE(store.sign_in(with_key));
}

}  // namespace
}  // namespace gridkey::pass_gen
