#include <gtest/gtest.h>

#include <string>

#include "common/abandoned.h"
#include "common/files.h"
#include "temp_folder.h"

namespace gridkey {
namespace {

using testing::TempFolder;

std::string abandoned_text(const std::string& path) {
    try {
        read_text_file(path, "test file");
    } catch (const Abandoned& abandoned) {
        return abandoned.what();
    }
    return "read";
}

TEST(Files, ReadsWholeFilesAndAbandonsOnWhatIsNoText) {
    TempFolder folder;
    const std::string big(300000, 'x');
    folder.write("big.txt", big);
    folder.write("empty.txt", "");
    folder.write("latin1.txt", "caf\xE9");
    folder.write("sub/inner.txt", "x");
    EXPECT_EQ(read_text_file(folder.path() + "/big.txt", "test file"), big);
    EXPECT_EQ(read_text_file(folder.path() + "/empty.txt", "test file"), "");

    for (const char* name : {"/missing.txt", "/sub", "/latin1.txt"}) {
        EXPECT_EQ(abandoned_text(folder.path() + name).rfind("Err: test file", 0), 0u) << name;
    }
}

TEST(Files, WriteReplacesTheWholeContent) {
    TempFolder folder;
    const std::string path = folder.path() + "/path.txt";
    write_whole_file(path, "a longer first text", "path file");
    write_whole_file(path, "short", "path file");
    EXPECT_EQ(read_text_file(path, "path file"), "short");
    EXPECT_TRUE(path_exists(path));
    EXPECT_TRUE(path_exists(folder.path()));
    EXPECT_FALSE(path_exists(folder.path() + "/nothing"));
}

}  // namespace
}  // namespace gridkey
