/*
 * Tests how the storage paths are built, which account ids are accepted, and how the path file
 * that names the storage root is read and written. Paths are plain string joins with no trimming,
 * no merging of slashes and no decoding, so whatever root the path file holds becomes their prefix
 * exactly as written. The PathFile fixture gives each test a fresh temporary working directory,
 * since the path file is found relative to it. Reading or writing a path file that cannot be used
 * throws Abandoned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/abandoned.h"
#include "store/format.h"
#include "store/paths.h"

namespace gridkey::store {
namespace {

namespace fs = std::filesystem;

// A trailing slash on the root gives "//", a newline or space is kept inside the path, an empty
// root leaves paths starting at "/", and "%20" is not decoded.
TEST(StoragePaths, ConcatenateWithoutNormalising) {
    struct Case { std::string root; std::string profile; std::string index; };
    const Case cases[] = {
        {"E:/store", "E:/store/accounts/acct1/dat/settings/profile.json", "E:/store/index.json"},
        {"E:/store/", "E:/store//accounts/acct1/dat/settings/profile.json", "E:/store//index.json"},
        {"/srv/root\n", "/srv/root\n/accounts/acct1/dat/settings/profile.json", "/srv/root\n/index.json"},
        {"/srv/root ", "/srv/root /accounts/acct1/dat/settings/profile.json", "/srv/root /index.json"},
        {"", "/accounts/acct1/dat/settings/profile.json", "/index.json"},
        {"/a%20b", "/a%20b/accounts/acct1/dat/settings/profile.json", "/a%20b/index.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile_path(settings_folder(c.root, "acct1")), c.profile) << c.root;
        EXPECT_EQ(index_path(c.root), c.index) << c.root;
    }
}

// The account and settings folders end with "/", and the grid number comes before "matrix.json",
// as in "8matrix.json". folder_profile_path adds "/f" to a folder that already ends with "/",
// hence "dat//f".
TEST(StoragePaths, AccountFilesSitWhereTheLayoutSays) {
    const std::string account = account_folder("/r", "u");
    const std::string settings = settings_folder("/r", "u");
    EXPECT_EQ(account, "/r/accounts/u/dat/");
    EXPECT_EQ(settings, "/r/accounts/u/dat/settings/");
    EXPECT_EQ(matrix_path(settings, 8), "/r/accounts/u/dat/settings/8matrix.json");
    EXPECT_EQ(matrix_path(settings, 12), "/r/accounts/u/dat/settings/12matrix.json");
    EXPECT_EQ(credentials_path(settings), "/r/accounts/u/dat/settings/credentials.json");
    EXPECT_EQ(folder_profile_path(account, "f"), "/r/accounts/u/dat//f/profile.json");
}

// An id is valid when it is not empty, not "." or "..", and holds no '/', '\\', ':' or NUL, so
// "..." and ".hidden" pass. The NUL cases give an explicit length so the string is not cut short
// at the NUL.
TEST(AccountId, IsOneFolderName) {
    struct Case { std::string id; bool valid; };
    const Case cases[] = {
        {"acct1", true}, {"a.b", true}, {"...", true}, {".hidden", true}, {"\xC3\xA9t\xC3\xA9", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false},
        {"a/b", false}, {"/", false}, {"a\\b", false}, {"\\", false}, {"c:", false}, {"x:y", false},
        {"../x", false}, {"..\\x", false}, {std::string("a\0b", 3), false}, {std::string(1, '\0'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_account_id(c.id), c.valid) << '"' << c.id << '"';
}

// Each test runs in a fresh working directory, since ./path.txt is relative.
class PathFile : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of the buffer in place, which is why it gets pattern.data(). The
    // previous directory is saved so TearDown can return there before removing the folder.
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "gridkey-path-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    static void put(const std::string& content) {
        // Binary mode and trunc write the content byte for byte over whatever the file held.
        std::ofstream(std::string(kPathFileName), std::ios::binary | std::ios::trunc) << content;
    }
    static std::string content() {
        std::ifstream file(std::string(kPathFileName), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    fs::path previous_;
    fs::path folder_;
};

TEST_F(PathFile, RootIsReadVerbatim) {
    // Newlines, spaces, CRLF, the empty string and UTF-8 all come back unchanged.
    for (const std::string root : {"E:/store", "E:/store\n", " /x \r\n", "", "/\xC3\xA9"}) {
        put(root);
        EXPECT_EQ(read_storage_root(), root);
    }
}

// Three cases: no file at all, invalid UTF-8, and a directory under the file's name, which counts
// as existing yet cannot be read.
TEST_F(PathFile, UnreadableRootAbandons) {
    EXPECT_FALSE(path_file_exists());
    EXPECT_THROW(read_storage_root(), Abandoned);
    put("/root\xFF");
    EXPECT_THROW(read_storage_root(), Abandoned);
    fs::remove(std::string(kPathFileName));
    fs::create_directory(std::string(kPathFileName));
    EXPECT_TRUE(path_file_exists());
    EXPECT_THROW(read_storage_root(), Abandoned);
}

// Writing a shorter root after a longer one must leave no tail behind, and an empty root still
// creates the file.
TEST_F(PathFile, WriteCreatesThenReplacesWholeContent) {
    write_storage_root("/a/much/longer/root/than/the/next");
    EXPECT_EQ(content(), "/a/much/longer/root/than/the/next");
    write_storage_root("/b");
    EXPECT_EQ(content(), "/b");
    write_storage_root("");
    EXPECT_TRUE(path_file_exists());
    EXPECT_EQ(content(), "");
}

// A directory standing in the file's place makes the write fail.
TEST_F(PathFile, UnwritableFileAbandons) {
    fs::create_directory(std::string(kPathFileName));
    EXPECT_THROW(write_storage_root("/r"), Abandoned);
}

}  // namespace
}  // namespace gridkey::store
