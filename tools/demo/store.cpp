/*
 * Builds the demo storage root at most once per folder. A ready marker skips all work, and a
 * non-empty folder without index.json is refused. Otherwise the folder is wiped and re-created,
 * the demo account is added, and then each kSites entry is added through add_site. The account and
 * every site get the same demo_cells() and kDemoFolder, and the marker is written only after the
 * last site.
 */
#include "tools/demo/store.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/utf8_path.h"
#include "tools/store/account.h"
#include "tools/store/root.h"
#include "tools/store/site.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

// This file's presence alone decides whether a later run skips provisioning.
constexpr const char* kReadyMarker = "demo-ready";

// `length` is unused when `chosen_password` is set: that site is given kDemoChosenPassword
// instead.
struct DemoSite {
    const char* url;
    const char* username;
    std::int64_t complexity;
    std::uint64_t length;
    bool chosen_password;
};

// One site per kind of password: plain hexadecimal, digest of the digest,
// byte characters (complexity 3), and a chosen one. Two urls hold "shop".
constexpr DemoSite kSites[] = {
    {"https://my-shop-login.example.com", "ann", 1, 20, false},
    {"https://mail.example.org", "ann.mail", 2, 24, false},
    {"https://bank.example.net", "ann-b", 3, 16, false},
    {"https://forum.example.com", "ann_f", 1, 0, true},
    {"https://shop.example.net/account", "ann-shop", 1, 32, false},
};

}  // namespace

// A function-local static built on first use and shared by the account and every site record.
const std::vector<std::uint64_t>& demo_cells() {
    static const std::vector<std::uint64_t> cells{5, 18, 43, 60};
    return cells;
}

void provision_demo_store(const std::string& root, const std::optional<std::string>& pictures, std::ostream& out) {
    const fs::path folder = platform::utf8_path(root);
    const fs::path marker = folder / kReadyMarker;
    if (fs::exists(marker)) {
        out << "Demo store already in place: " << root << "\n";
        return;
    }
    // Only a store of ours (one with an index) is ever replaced.
    if (fs::exists(folder) && !fs::is_empty(folder) && !fs::exists(folder / "index.json"))
        throw std::runtime_error(root + " exists and is not a storage root; choose another demo folder");
    // This runs for a missing or empty folder, or for an earlier store with index.json but no
    // marker, such as an interrupted run. All of it is removed before init_store.
    fs::remove_all(folder);
    init_store(root);

    out << "Writing the demo store in " << root << " (each step runs a sign-in derivation)\n";
    NewAccount account;
    account.root = root;
    account.id = kDemoAccount;
    account.grid = kDemoGrid;
    account.cells = demo_cells();
    account.folder = kDemoFolder;
    account.pictures = pictures;
    add_account(account);
    out << "  account " << kDemoAccount << ": " << kDemoGrid << " x " << kDemoGrid << " grid of "
        << (pictures ? "the pictures in " + *pictures
                     : std::string("random cells (no demo-pictures folder found; --pictures names one)")) << "\n"
        << std::flush;

    for (const DemoSite& demo : kSites) {
        NewSite site;
        site.root = root;
        site.id = kDemoAccount;
        site.cells = demo_cells();
        site.folder = kDemoFolder;
        site.url = demo.url;
        site.email = "ann@example.org";
        site.phone = "+1 555 0100";
        site.username = demo.username;
        site.complexity = demo.complexity;
        if (demo.chosen_password)
            site.password = kDemoChosenPassword;
        else
            site.length = demo.length;
        add_site(site);
        out << "  site " << demo.url << "\n" << std::flush;
    }
    // The temporary ofstream flushes and closes at the end of this statement, which runs only
    // after every add_site returned.
    std::ofstream(marker) << "complete\n";
}

}  // namespace gridkey::tool
