/*
 * Tests read_text_file, write_whole_file and path_exists against a temporary folder. Reads return
 * the whole content or abandon with a message that begins with "Err: " and the description passed
 * in; that includes missing files, folders and text that is not valid UTF-8. Writes replace all
 * earlier content, and a path holding a NUL byte names no file in either direction.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/abandoned.h"
#include "platform/files.h"
#include "temp_folder.h"

namespace gridkey::platform {
namespace {

using gridkey::testing::TempFolder;

// Returns the Abandoned message, or "read" when reading succeeded.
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
        // rfind at position 0 is a prefix check: the message has to start with the description
        // passed to the read.
        EXPECT_EQ(abandoned_text(folder.path() + name).rfind("Err: test file", 0), 0u) << name;
    }
}

TEST(Files, WriteReplacesTheWholeContent) {
    TempFolder folder;
    const std::string path = folder.path() + "/path.txt";
    write_whole_file(path, "a longer first text", "path file");
    // The shorter second write must leave no tail of the first text behind.
    write_whole_file(path, "short", "path file");
    EXPECT_EQ(read_text_file(path, "path file"), "short");
    EXPECT_TRUE(path_exists(path));
    EXPECT_TRUE(path_exists(folder.path()));
    EXPECT_FALSE(path_exists(folder.path() + "/nothing"));
}

// A NUL byte cannot be passed to the system, which would read the path as
// ending there: such a path names no file at all.
TEST(Files, PathWithNulNamesNoFile) {
    TempFolder folder;
    const std::string real = folder.write("real.txt", "text");
    const std::string with_nul = real + std::string(1, '\0') + "junk";
    EXPECT_TRUE(path_exists(real));
    EXPECT_FALSE(path_exists(with_nul));
    EXPECT_FALSE(path_exists(folder.path() + std::string(1, '\0')));
    // Reading the NUL path fails instead of quietly reading real.txt, the file the cut-short path
    // would name.
    EXPECT_EQ(abandoned_text(with_nul).rfind("Err: test file", 0), 0u);
    EXPECT_THROW(write_whole_file(with_nul, "x", "test file"), Abandoned);
    // The failed write did not reach real.txt either.
    EXPECT_EQ(read_text_file(real, "test file"), "text");
}

}  // namespace
}  // namespace gridkey::platform
