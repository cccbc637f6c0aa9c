// Helper programs run by the service: what they see of us, how long they may
// take, and where they are looked up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "fake_lsblk.h"
#include "platform/child_process.h"
#include "platform/removable_drives.h"
#include "temp_folder.h"

namespace gridkey::platform {
namespace {

using namespace std::chrono_literals;
using gridkey::testing::FakeLsblk;
using gridkey::testing::TempFolder;

CapturedOutput shell(const std::string& commands, std::chrono::milliseconds limit = 10s) {
    return capture_output("/bin/sh", {"-c", commands}, limit);
}

// Gone, or a zombie waiting to be reaped: either way it runs no more.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

pid_t pid_in(const std::string& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(ChildProcess, CapturesStandardOutputOnly) {
    const CapturedOutput done = shell("printf 'out\\n'; printf 'err\\n' >&2; exit 3");
    EXPECT_EQ(done.outcome, CaptureOutcome::finished);
    EXPECT_EQ(done.output, "out\n");  // the exit status and standard error are not looked at
}

TEST(ChildProcess, SeesNoDescriptorButItsOwnThree) {
    // Descriptors of ours that a careless spawn would hand on: a file and a
    // socket, neither marked close-on-exec.
    const int file = ::open("/etc/hostname", O_RDONLY);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(socket, 0);

    // The glob opens the fd folder itself for a moment; that entry no longer
    // resolves when it is read, so only entries with a target count.
    const CapturedOutput done =
        shell("for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; readlink \"$f\" || echo; done");
    ::close(file);
    ::close(socket);

    ASSERT_EQ(done.outcome, CaptureOutcome::finished);
    std::map<int, std::string> seen;
    std::istringstream lines(done.output);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        if (space + 1 < line.size()) seen[std::stoi(line.substr(0, space))] = line.substr(space + 1);
    }
    ASSERT_EQ(seen.size(), 3u) << done.output;
    EXPECT_EQ(seen[0], "/dev/null");
    EXPECT_TRUE(seen[1].starts_with("pipe:")) << seen[1];
    EXPECT_EQ(seen[2], "/dev/null");
}

TEST(ChildProcess, TimeLimitEndsTheChildAndEverythingItStarted) {
    const TempFolder folder;
    const std::string pids = folder.path() + "/pids";
    const auto began = std::chrono::steady_clock::now();
    const CapturedOutput done =
        shell("sleep 60 & echo $! > " + pids + ".grandchild; echo $$ > " + pids + "; echo partial; wait", 300ms);
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(done.outcome, CaptureOutcome::timed_out);
    EXPECT_EQ(done.output, "");  // a partial answer is no answer
    EXPECT_LT(took, 30s);        // far below the child's own 60 s
    EXPECT_TRUE(ends_within(pid_in(pids), 10s));
    EXPECT_TRUE(ends_within(pid_in(pids + ".grandchild"), 10s));
}

TEST(ChildProcess, OutputClosedIsNotDoneUntilTheChildExits) {
    const CapturedOutput done = shell("echo early; exec >&-; sleep 60", 300ms);
    EXPECT_EQ(done.outcome, CaptureOutcome::timed_out);
}

TEST(ChildProcess, OutputPastTheLimitIsRefused) {
    const CapturedOutput done = shell("head -c " + std::to_string(kMaxCapturedOutput + 1) + " /dev/zero");
    EXPECT_EQ(done.outcome, CaptureOutcome::failed);
    EXPECT_EQ(done.output, "");
}

TEST(ChildProcess, LooksUpOnlyAbsoluteDirectoriesOfPath) {
    const TempFolder folder;
    const std::string program = folder.write("bin/gridkey-test-helper", "#!/bin/sh\necho found\n");
    ::chmod(program.c_str(), 0755);
    const std::string absolute = folder.path() + "/bin";
    const std::string relative = std::filesystem::relative(absolute).string();
    ASSERT_FALSE(relative.starts_with('/'));

    const char* saved = ::getenv("PATH");
    const std::string saved_path = saved ? saved : "";
    struct Case {
        std::string path;
        CaptureOutcome outcome;
    };
    const Case cases[] = {
        {absolute + ":" + saved_path, CaptureOutcome::finished},
        {"/nonexistent:" + absolute, CaptureOutcome::finished},
        {relative + ":" + saved_path, CaptureOutcome::not_started},  // relative to the working directory
        {saved_path, CaptureOutcome::not_started},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ::setenv("PATH", c.path.c_str(), 1);
        const CapturedOutput done = capture_output("gridkey-test-helper", {}, 10s);
        EXPECT_EQ(done.outcome, c.outcome);
        if (c.outcome == CaptureOutcome::finished) {
            EXPECT_EQ(done.output, "found\n");
        }
    }
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(capture_output(absolute + "/gridkey-test-helper", {}, 10s).output, "found\n");
    EXPECT_EQ(capture_output(absolute + "/missing", {}, 10s).outcome, CaptureOutcome::not_started);
}

// The drive query's own limit (5 s): a stuck lsblk means no drive, so a
// sign-in that needs a key answers as when the drive is missing.
TEST(RemovableDrives, StuckLsblkIsCutOffAndListsNoDrive) {
    const FakeLsblk lsblk(R"({"blockdevices":[{"rm":true,"mountpoint":"/media/key"}]})", "sleep 60");
    const auto began = std::chrono::steady_clock::now();
    const auto drives = removable_drives();
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(drives, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 30s);
    EXPECT_TRUE(ends_within(pid_in(lsblk.folder() + "/ran"), 10s));
}

TEST(RemovableDrives, LsblkThatCannotStartCannotBeAnswered) {
    const char* saved = ::getenv("PATH");
    const std::string saved_path = saved ? saved : "";
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(removable_drives(), std::nullopt);
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace gridkey::platform
