// Stores written by `gridkey store` opened by the service's own sign-in:
// the right cells (and key) open them and yield the sites, anything else
// gives "incorrect" or "usb_fail", and refused input changes no file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "requests/sign_in.h"
#include "store/json_file.h"
#include "common/json.h"
#include "fake_lsblk.h"
#include "pass_gen/site_password.h"
#include "store/paths.h"
#include "store_files.h"
#include "temp_folder.h"
#include "tools/store/account.h"
#include "tools/store/key_file.h"
#include "tools/store/root.h"
#include "tools/store/site.h"

namespace gridkey::tool {
namespace {

using gridkey::testing::FakeLsblk;
using gridkey::testing::is_profile_replacement;
using gridkey::testing::snapshot;
using gridkey::testing::TempFolder;

// Builds an lsblk JSON listing: one fixed device mounted at "/", plus one removable device for
// each mount point given; an empty list means no removable drive is present.
std::string lsblk_listing(const std::vector<std::string>& mount_points) {
    Json devices = Json::array({{{"rm", false}, {"mountpoint", "/"}}});
    for (const std::string& point : mount_points) devices.push_back({{"rm", true}, {"mountpoint", point}});
    return json_text({{"blockdevices", devices}});
}

NewAccount account(const std::string& root, const std::string& id, std::uint64_t grid,
                   std::vector<std::uint64_t> cells) {
    NewAccount account;
    account.root = root;
    account.id = id;
    account.grid = grid;
    account.cells = std::move(cells);
    return account;
}

// These helpers take the account by value and return a changed copy, so each refused account below
// is a single expression.
NewAccount with_folder(NewAccount account, const std::string& folder) {
    account.folder = folder;
    return account;
}

NewAccount with_key_drive(NewAccount account, const std::string& drive) {
    account.key_drive = drive;
    return account;
}

// Each Store owns a fresh temporary folder initialised as a storage root, and the helpers build
// requests aimed at it.
struct Store {
    TempFolder root;
    Store() { init_store(root.path()); }

    std::vector<std::string> cell_strings(const std::string& id, const std::vector<std::uint64_t>& picks) const {
        const std::string settings = store::settings_folder(root.path(), id);
        const Json profile = store::read_json_file(store::profile_path(settings), "profile");
        const Json matrix = store::read_json_file(store::matrix_path(settings, profile["grid"]), "matrix");
        std::vector<std::string> strings;
        for (const std::uint64_t pick : picks) strings.push_back(matrix["base64Grid"].at(pick));
        return strings;
    }

    // The sign-in answer text exactly as the service computes it.
    std::string sign_in(const std::string& id, const std::vector<std::uint64_t>& picks,
                        const std::string& folder = kDefaultFolder) const {
        const Json input{{"folder", folder}, {"pass", picks}};
        return requests::sign_in(root.path(), id, input).answer;
    }

    // Only the root, id, cells and url are set; every other field keeps its default until a test
    // changes it.
    NewSite site(const std::string& id, const std::vector<std::uint64_t>& picks, const std::string& url) const {
        NewSite site;
        site.root = root.path();
        site.id = id;
        site.cells = picks;
        site.url = url;
        return site;
    }
};

// The password the service derives for an opened record, built as the
// password command builds its parameters.
std::string service_password(const Json& record, const std::string& hash_two) {
    // The complexity and length go in as their JSON text, so 3 becomes "3". std::get throws if
    // site_password returned its other alternative, which fails the test.
    const std::string complexity = json_text(record["complexity"]);
    const std::string length = json_text(record["passLength"]);
    const pass_gen::SitePasswordInput input{record["salt"].get_ref<const std::string&>(), complexity, length,
                                            record["pass"].get_ref<const std::string&>()};
    return std::get<std::string>(pass_gen::site_password(input, hash_two));
}

// Account "acct" on grid 3 opens with the cells {4, 0, 8}. A fresh account answers with no sites
// and extension_ver 1. The mail site has no chosen password, so its mask stays "0" and the service
// derives 20 characters. The bank site's chosen password is stored as a mask over its own salt, so
// the derivation gives back exactly that text. After the two additions extension_ver reads 3, and
// each site has a salt of its own.
TEST(StoreRoundTrip, CellsOpenTheAccountAndItsSites) {
    Store store;
    add_account(account(store.root.path(), "acct", 3, {4, 0, 8}));

    const Json fresh = parse_json(store.sign_in("acct", {4, 0, 8}), "result");
    EXPECT_EQ(fresh["data"], Json::array());
    EXPECT_EQ(fresh["extension_ver"], 1);

    NewSite derived = store.site("acct", {4, 0, 8}, "https://mail.example");
    derived.email = "ann@example.org";
    derived.username = "ann";
    derived.length = 20;
    const AddedSite first = add_site(derived);
    const std::string chosen = "S\u00e9same, ouvre-toi \U0001D11E";
    NewSite masked = store.site("acct", {4, 0, 8}, "https://bank.example");
    masked.complexity = 3;
    masked.password = chosen;
    const AddedSite second = add_site(masked);
    EXPECT_NE(first.uid, second.uid);
    EXPECT_EQ(second.extension_ver, 3u);

    // Picking order does not matter to the sign-in, so none to the store.
    const Json result = parse_json(store.sign_in("acct", {8, 4, 0}), "result");
    EXPECT_EQ(result["extension_ver"], 3);
    ASSERT_EQ(result["data"].size(), 2u);
    const Json& mail = result["data"][0];
    const Json& bank = result["data"][1];
    EXPECT_EQ(mail["uid"], first.uid);
    EXPECT_EQ(mail["url"], "https://mail.example");
    EXPECT_EQ(mail["email"], "ann@example.org");
    EXPECT_EQ(mail["username"], "ann");
    EXPECT_EQ(mail["phone"], "");
    EXPECT_EQ(mail["pass"], "0");
    EXPECT_NE(mail["salt"], bank["salt"]);
    const std::string hash_two = result["hash_two"];
    EXPECT_EQ(service_password(mail, hash_two).size(), 20u);
    EXPECT_EQ(bank["uid"], second.uid);
    EXPECT_EQ(bank["complexity"], 3);
    EXPECT_EQ(service_password(bank, hash_two), chosen);
}

// Wrong cells make sign-in answer "incorrect" and add_site throw, and the snapshot shows that
// neither one wrote a file.
TEST(StoreRoundTrip, WrongCellsOpenNothingAndChangeNothing) {
    Store store;
    add_account(account(store.root.path(), "acct", 3, {1, 2, 3, 4}));
    const auto before = snapshot(store.root.path());
    // One cell swapped for another, one cell missing.
    for (const std::vector<std::uint64_t>& wrong : {std::vector<std::uint64_t>{1, 2, 3, 5},
                                                    std::vector<std::uint64_t>{1, 2, 3}}) {
        EXPECT_EQ(store.sign_in("acct", wrong), "incorrect");
        EXPECT_THROW(add_site(store.site("acct", wrong, "https://x.example")), std::runtime_error);
    }
    EXPECT_EQ(snapshot(store.root.path()), before);
}

// The account hw's key is kept on a drive that sign-in finds through the lsblk listing.
TEST(StoreRoundTrip, HardwareKeyIsRequiredAndFoundOnTheDrive) {
    Store store;
    TempFolder drive;
    // An existing key file keeps its other entries; a stale entry of the same
    // account is renewed where it stands, so it stays the first match.
    drive.write_json(".velk_usbstorage_key.json",
                     {{"note", "kept"},
                      {"accounts", {{{"id", "other"}, {"key", "k1"}}, {{"id", "hw"}, {"key", "stale"}}}}});
    // The existing key file is rewritten in place: the "note" and the "other" entry stay as they
    // were, and hw's stale entry keeps its position while its key is replaced.
    add_account(with_key_drive(account(store.root.path(), "hw", 2, {0, 3}), drive.path()));
    const Json key_file = store::read_json_file(key_file_path(drive.path()), "key file");
    EXPECT_EQ(key_file["note"], "kept");
    ASSERT_EQ(key_file["accounts"].size(), 2u);
    EXPECT_EQ(key_file["accounts"][0], Json({{"id", "other"}, {"key", "k1"}}));
    EXPECT_EQ(key_file["accounts"][1]["id"], "hw");
    EXPECT_NE(key_file["accounts"][1]["key"], "stale");

    {
        // The fake listing holds only inside this block. With no removable drive present, sign-in
        // answers "usb_fail" and add_site is refused.
        const FakeLsblk no_drive(lsblk_listing({}));
        EXPECT_EQ(store.sign_in("hw", {0, 3}), "usb_fail");
        EXPECT_THROW(add_site(store.site("hw", {0, 3}, "https://x.example")), std::runtime_error);
    }
    // Here add_site is given the drive folder directly, so it needs no listing.
    NewSite with_key = store.site("hw", {0, 3}, "https://keyed.example");
    with_key.key_folder = drive.path();
    add_site(with_key);

    // With the drive listed the key is found, and the cells in reverse order still open the
    // account.
    const FakeLsblk plugged_in(lsblk_listing({drive.path()}));
    const Json result = parse_json(store.sign_in("hw", {3, 0}), "result");
    ASSERT_EQ(result["data"].size(), 1u);
    EXPECT_EQ(result["data"][0]["url"], "https://keyed.example");
}

// The "taken" folder is created in advance so that id counts as already used. no_store is an empty
// folder with no index in it. Each refused account must leave no accounts/a folder behind, change
// no file of the root and write nothing into no_store.
TEST(StoreRoundTrip, RefusedInputChangesNoFile) {
    Store store;
    TempFolder drive;
    std::filesystem::create_directories(store.root.path() + "/accounts/taken");
    const std::string root = store.root.path();
    const std::string no_store = drive.path();
    const std::vector<std::pair<const char*, NewAccount>> accounts = {
        {"bad id", account(root, "a/b", 3, {1})},
        {"dot dot", account(root, "..", 3, {1})},
        {"grid 0", account(root, "a", 0, {0})},
        {"grid too big", account(root, "a", kMaxGrid + 1, {1})},
        {"no cells", account(root, "a", 3, {})},
        {"cell outside", account(root, "a", 3, {1, 9})},
        {"folder", with_folder(account(root, "a", 3, {1}), "..")},
        {"no key drive", with_key_drive(account(root, "a", 3, {1}), root + "/none")},
        {"no index", account(no_store, "a", 3, {1})},
        {"exists", account(root, "taken", 3, {1})},
    };
    const auto before = snapshot(root);
    for (const auto& [label, refused] : accounts) {
        EXPECT_THROW(add_account(refused), std::runtime_error) << label;
        EXPECT_FALSE(std::filesystem::exists(root + "/accounts/a")) << label;
    }
    EXPECT_EQ(snapshot(root), before);
    EXPECT_TRUE(std::filesystem::is_empty(no_store));

    // The second half refuses sites: a complexity outside 1 to 3, a length of 0 or one over
    // kMaxLength, an empty url, a username that is not UTF-8, an unknown account, cell 4, which
    // lies outside grid 2 where the cells run from 0 to 3, and a password longer than a given
    // length of 4. add_site does not grow that length to fit.
    add_account(account(root, "acct", 2, {1, 2}));
    const auto with_account = snapshot(root);
    // Starts from a valid site and applies a single change, so each refused case differs from a
    // valid one in just one field.
    const auto site_with = [&](auto change) {
        NewSite site = store.site("acct", {1, 2}, "https://x.example");
        change(site);
        return site;
    };
    const std::vector<std::pair<const char*, NewSite>> sites = {
        {"complexity 0", site_with([](NewSite& s) { s.complexity = 0; })},
        {"complexity 4", site_with([](NewSite& s) { s.complexity = 4; })},
        {"length 0", site_with([](NewSite& s) { s.length = 0; })},
        {"length 129", site_with([](NewSite& s) { s.length = kMaxLength + 1; })},
        {"empty url", site_with([](NewSite& s) { s.url = ""; })},
        {"bad utf-8", site_with([](NewSite& s) { s.username = "\xff"; })},
        {"unknown account", site_with([](NewSite& s) { s.id = "nobody"; })},
        {"cell outside", site_with([](NewSite& s) { s.cells = {1, 4}; })},
        {"password too long", site_with([](NewSite& s) {
             s.length = 4;
             s.password = "longer";
         })},
    };
    for (const auto& [label, site] : sites) EXPECT_THROW(add_site(site), std::runtime_error) << label;
    EXPECT_EQ(snapshot(root), with_account);
}

// Returns the urls in the order the sign-in answer lists the sites.
std::vector<std::string> urls_of(const std::string& sign_in_result) {
    const Json result = parse_json(sign_in_result, "result");
    std::vector<std::string> urls;
    for (const Json& site : result["data"]) urls.push_back(site["url"]);
    return urls;
}

// The hook throws at the profile step after the site list has been replaced. Undoing the change
// must restore that list, so the files match the snapshot and only one.example opens.
TEST(StoreRoundTrip, FailedProfileReplacementKeepsTheListThatOpens) {
    Store store;
    add_account(account(store.root.path(), "acct", 2, {1, 2}));
    add_site(store.site("acct", {1, 2}, "https://one.example"));
    const auto before = snapshot(store.root.path());

    EXPECT_THROW(add_site(store.site("acct", {1, 2}, "https://two.example"),
                          [](const std::string& step) {
                              if (is_profile_replacement(step)) throw std::runtime_error("injected");
                          }),
                 std::runtime_error);
    EXPECT_EQ(snapshot(store.root.path()), before);
    EXPECT_EQ(urls_of(store.sign_in("acct", {1, 2})), std::vector<std::string>{"https://one.example"});
}

TEST(StoreRoundTrip, RunEndedBetweenTheTwoReplacementsIsUndoneByTheNext) {
    Store store;
    add_account(account(store.root.path(), "acct", 2, {1, 2}));
    add_site(store.site("acct", {1, 2}, "https://one.example"));

    // A forked child runs add_site and calls _exit when the profile is about to be replaced, so
    // the run simply stops there, with no exception and no undo. Exit status 0 means the step was
    // reached, 2 means add_site threw, and 3 means it finished without reaching the step.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            add_site(store.site("acct", {1, 2}, "https://lost.example"), [](const std::string& step) {
                if (is_profile_replacement(step)) ::_exit(0);
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // What a reader can meet for a moment: a new list beside the old
    // profile, which does not open ("incorrect", or abandoned when the
    // lengths differ).
    const auto opens = [&] {
        try {
            return store.sign_in("acct", {1, 2}) != "incorrect";
        } catch (const std::exception&) {
            return false;
        }
    };
    // After the run that stopped, the store does not open: either the answer is "incorrect" or
    // sign-in throws.
    EXPECT_FALSE(opens());

    // The next change brings the store back: afterwards both sites added by completed runs open,
    // and lost.example is gone.
    add_site(store.site("acct", {1, 2}, "https://two.example"));
    EXPECT_EQ(urls_of(store.sign_in("acct", {1, 2})),
              (std::vector<std::string>{"https://one.example", "https://two.example"}));
}

}  // namespace
}  // namespace gridkey::tool
