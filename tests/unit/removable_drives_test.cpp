/*
 * Checks how lsblk's JSON output becomes a list of removable drive mount points, and that
 * removable_drives runs lsblk found through the search path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_lsblk.h"
#include "platform/removable_drives.h"

namespace gridkey::platform {
namespace {

using Drives = std::optional<std::vector<std::string>>;

TEST(RemovableDrives, LsblkParsingTable) {
    struct Case {
        const char* output;
        Drives drives;
    };
    // A device counts only when rm is true or the string "1" and its mountpoint is a non-empty
    // string. Each kept path gets a trailing slash, and list order is kept. Output that is not
    // JSON or lacks blockdevices gives nullopt, while an empty device list gives an empty vector.
    const Case cases[] = {
        {R"({"blockdevices":[{"rm":false,"mountpoint":"/"},{"rm":true,"mountpoint":"/media/stick"}]})",
         std::vector<std::string>{"/media/stick/"}},
        {R"({"blockdevices":[{"rm":"1","mountpoint":"/mnt/b"},{"rm":true,"mountpoint":"/mnt/a"}]})",
         std::vector<std::string>{"/mnt/b/", "/mnt/a/"}},
        {R"({"blockdevices":[{"rm":true,"mountpoint":null},{"rm":true,"mountpoint":""},{"rm":true}]})",
         std::vector<std::string>{}},
        {R"({"blockdevices":[{"rm":"0","mountpoint":"/x"},{"rm":1,"mountpoint":"/y"},{"rm":null,"mountpoint":"/z"}]})",
         std::vector<std::string>{}},
        {R"({"blockdevices":[]})", std::vector<std::string>{}},
        {R"({"blockdevices":[{"rm":true,"mountpoint":"/media/with space"}]})",
         std::vector<std::string>{"/media/with space/"}},
        {"", std::nullopt},
        {"lsblk: unknown column", std::nullopt},
        {R"({"devices":[]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_lsblk_drives(c.output), c.drives);
    }
}

TEST(RemovableDrives, RunsLsblkFoundThroughPath) {
    // The test passes only if removable_drives returns this output's mount point and lsblk.ran()
    // reports the call.
    const gridkey::testing::FakeLsblk lsblk(R"({"blockdevices":[{"rm":true,"mountpoint":"/media/key"}]})");
    EXPECT_EQ(removable_drives(), Drives(std::vector<std::string>{"/media/key/"}));
    EXPECT_TRUE(lsblk.ran());
}

}  // namespace
}  // namespace gridkey::platform
