// The autostart switch on Linux: the desktop entry rules it relies on, and
// the switch itself against autostart folders in a temporary tree.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "tools/autostart/desktop_entry.h"
#include "tools/autostart/login_start.h"

namespace gridkey::tool {
namespace {

// Only Hidden=true or X-GNOME-Autostart-enabled=false inside the [Desktop Entry] group stop an
// entry. Spaces around the equals sign and a CRLF ending are accepted. A commented-out key, or one
// in another group, does not count, and empty text starts.
TEST(DesktopEntry, StartsUnlessHiddenOrDisabledInItsMainGroup) {
    const struct {
        const char* entry;
        bool starts;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\n# Hidden=true\n", true},
        {"[Desktop Entry]\nName=a\n[Desktop Action x]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_starts(c.entry), c.starts) << c.entry;
}

// hidden_entry puts Hidden=true first after the [Desktop Entry] header and drops a Hidden line
// already in that group. It keeps comments before the header and later groups as they are, adds a
// final newline when one is missing, and writes the whole group for empty text. Each result must
// also read as not starting.
TEST(DesktopEntry, HiddenCopyChangesOnlyTheHiddenKeyOfItsMainGroup) {
    const struct {
        const char* entry;
        const char* hidden;
    } cases[] = {
        {"[Desktop Entry]\nName=gridkey\nExec=x\n", "[Desktop Entry]\nHidden=true\nName=gridkey\nExec=x\n"},
        {"# made by hand\n[Desktop Entry]\nHidden=false\nName[de]=gridkey\n",
         "# made by hand\n[Desktop Entry]\nHidden=true\nName[de]=gridkey\n"},
        {"[Desktop Entry]\nName=a\n[Desktop Action x]\nHidden=false\n",
         "[Desktop Entry]\nHidden=true\nName=a\n[Desktop Action x]\nHidden=false\n"},
        {"[Desktop Entry]\nExec=x", "[Desktop Entry]\nHidden=true\nExec=x\n"},
        {"", "[Desktop Entry]\nHidden=true\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hidden_entry(c.entry), c.hidden) << c.entry;
        EXPECT_FALSE(entry_starts(hidden_entry(c.entry))) << c.entry;
    }
}

// Points the base directory variables into a temporary tree for one test.
class AutostartFolders : public ::testing::Test {
protected:
    // Absence is saved as nullopt, so TearDown can unset a variable rather than set it empty.
    // XDG_CONFIG_DIRS lists a relative entry and a folder never created ahead of etc-xdg, so the
    // installed entry is only found past both.
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", (folder_.path() + "/home-config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", ("relative:" + folder_.path() + "/empty:" + folder_.path() + "/etc-xdg").c_str(),
                 1);
    }
    // Puts each variable back as SetUp found it, so later tests in the process see the real
    // environment.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // The per-user entry that turning off writes and turning on removes.
    std::string own_entry() const { return folder_.path() + "/home-config/autostart/gridkey.desktop"; }
    std::string read(const std::string& path) const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testing::TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Walks the whole cycle. With nothing installed the state is not_set_up. An entry in the system
// folder makes it on. Off writes a hidden copy into the user's folder and leaves that folder
// owner-only. On deletes the copy and leaves the installed file unchanged.
TEST_F(AutostartFolders, OffWritesTheInstalledEntryHiddenAndOnTakesItAway) {
    EXPECT_EQ(login_start().state, LoginStartState::not_set_up);
    EXPECT_TRUE(person_wants_login_start());
    const std::string installed =
        folder_.write("etc-xdg/autostart/gridkey.desktop", "[Desktop Entry]\nType=Application\nExec=/x --at-logon\n");
    EXPECT_EQ(login_start().state, LoginStartState::on);
    EXPECT_EQ(login_start().where, installed);

    const LoginStart off = turn_login_start_off();
    EXPECT_EQ(off.state, LoginStartState::off);
    EXPECT_EQ(off.where, own_entry());
    EXPECT_EQ(read(own_entry()), "[Desktop Entry]\nHidden=true\nType=Application\nExec=/x --at-logon\n");
    EXPECT_EQ(std::filesystem::status(folder_.path() + "/home-config/autostart").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(person_wants_login_start());
    EXPECT_EQ(turn_login_start_off().state, LoginStartState::off) << "twice is fine";

    EXPECT_EQ(turn_login_start_on().state, LoginStartState::on);
    EXPECT_FALSE(std::filesystem::exists(own_entry()));
    EXPECT_EQ(read(installed), "[Desktop Entry]\nType=Application\nExec=/x --at-logon\n");
}

// An enabled entry already in the user's folder survives turning on. Turning off then hides that
// file's own contents, not the installed entry's.
TEST_F(AutostartFolders, APersonsOwnEnabledCopyIsKeptAndHidden) {
    folder_.write("etc-xdg/autostart/gridkey.desktop", "[Desktop Entry]\nExec=/x\n");
    folder_.write("home-config/autostart/gridkey.desktop", "[Desktop Entry]\nExec=/x --mine\n");
    EXPECT_EQ(turn_login_start_on().state, LoginStartState::on);
    EXPECT_TRUE(std::filesystem::exists(own_entry())) << "an enabled copy of their own stays";
    EXPECT_EQ(turn_login_start_off().state, LoginStartState::off);
    EXPECT_EQ(read(own_entry()), "[Desktop Entry]\nHidden=true\nExec=/x --mine\n");
}

// With no installed entry, off still reports off, but on reports not_set_up because nothing
// remains to start.
TEST_F(AutostartFolders, OnWithNothingInstalledCannotTakeEffect) {
    EXPECT_EQ(turn_login_start_off().state, LoginStartState::off);
    EXPECT_EQ(turn_login_start_on().state, LoginStartState::not_set_up);
}

}  // namespace
}  // namespace gridkey::tool
