// Files that change together: every step of a change is made to fail, and
// the process is ended at every step, and each time the files end up all old
// or all new, with nothing of the attempt left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "tools/store/transaction.h"
#include "temp_folder.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;
using gridkey::testing::TempFolder;
using Files = std::map<std::string, std::string>;

// Thrown by the step callback to inject a failure. The failure test requires the caught message to
// contain "nothing was changed", which this text does not, so apply_together has to report the
// failure in its own words rather than let this exception pass through.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Binary mode keeps the stored bytes unchanged, so contents compare exactly.
std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A storage root with an account's two files and an index, and a drive
// outside it with a key file; the change touches all of them, creates an
// account folder and one new file.
struct Fixture {
    // The storage root handed to apply_together and to finish_interrupted_change; the journal
    // named kJournalName is looked for here.
    TempFolder root;
    // A second folder, outside root, standing for a drive; one test renames it away to unplug it.
    TempFolder drive;

    Fixture() {
        root.write("index.json", "old index");
        root.write("accounts/a/settings/credentials.json", "old credentials");
        root.write("accounts/a/settings/profile.json", "old profile");
        drive.write(".key.json", "old key");
    }

    // Six changes give six stage and six replace steps. Four of them replace files that already
    // exist, hence four backups. created.json has no old version. The new account folder's doubled
    // slash must still land as dat/device/profile.json, as new_files expects.
    std::vector<Change> changes() const {
        return {
            replace_file(drive.path() + "/.key.json", "new key"),
            create_folder(root.path() + "/accounts/b",
                          {{"dat/settings/profile.json", "b profile"}, {"dat//device/profile.json", "b device"}}),
            replace_file(root.path() + "/accounts/a/settings/credentials.json", "new credentials"),
            replace_file(root.path() + "/accounts/a/settings/profile.json", "new profile"),
            replace_file(root.path() + "/created.json", "created"),
            replace_file(root.path() + "/index.json", "new index"),
        };
    }

    // Every file of both folders, by path relative to its folder.
    Files files() const {
        Files found;
        // Anything an attempt leaves behind, such as a journal, a staged copy or a backup, shows
        // up here. It then breaks equality with old_files or new_files, which is how the tests
        // find leftovers.
        for (const auto& [label, folder] : {std::pair{"root/", &root}, std::pair{"drive/", &drive}}) {
            for (const auto& entry : fs::recursive_directory_iterator(folder->path())) {
                // Only regular files are compared; folders themselves are skipped.
                if (!entry.is_regular_file()) continue;
                found[label + fs::relative(entry.path(), folder->path()).string()] = content_of(entry.path());
            }
        }
        return found;
    }

    static Files old_files() {
        return {{"root/index.json", "old index"},
                {"root/accounts/a/settings/credentials.json", "old credentials"},
                {"root/accounts/a/settings/profile.json", "old profile"},
                {"drive/.key.json", "old key"}};
    }
    static Files new_files() {
        return {{"root/index.json", "new index"},
                {"root/accounts/a/settings/credentials.json", "new credentials"},
                {"root/accounts/a/settings/profile.json", "new profile"},
                {"root/accounts/b/dat/settings/profile.json", "b profile"},
                {"root/accounts/b/dat/device/profile.json", "b device"},
                {"root/created.json", "created"},
                {"drive/.key.json", "new key"}};
    }

    // What a reader finds at each target in the middle of a change: a whole
    // old or a whole new version of each, never a part.
    void expect_each_target_whole() const {
        // For each target of the change, a missing file is allowed only when it has no old
        // version, as with created.json and account b's files. A file that is present must hold
        // exactly its new or its old text.
        const Files now = files();
        const Files before = old_files();
        const Files after = new_files();
        for (const auto& [path, content] : after) {
            const auto found = now.find(path);
            const auto old = before.find(path);
            if (found == now.end()) {
                EXPECT_EQ(old, before.end()) << path << " is missing";
            } else {
                EXPECT_TRUE(found->second == content || (old != before.end() && found->second == old->second))
                    << path << " holds " << found->second;
            }
        }
        // The two files of account b arrive as one folder, so they must be present together or
        // absent together.
        const bool b_profile = now.contains("root/accounts/b/dat/settings/profile.json");
        EXPECT_EQ(b_profile, now.contains("root/accounts/b/dat/device/profile.json")) << "account b half there";
    }
};

// The step names of one change, in order.
std::vector<std::string> step_names() {
    // A clean run on a fresh fixture records every step name in order. The other tests use this
    // list as the set of places to fail or stop, so the steps must be the same on each fresh
    // fixture.
    Fixture fixture;
    std::vector<std::string> names;
    apply_together(fixture.root.path(), fixture.changes(), [&](const std::string& step) { names.push_back(step); });
    EXPECT_EQ(fixture.files(), Fixture::new_files());
    return names;
}

std::size_t commit_step(const std::vector<std::string>& names) {
    // The callback runs before each step. Failing or stopping at this index therefore leaves the
    // change uncommitted, and the tests compare indexes up to and including it with old_files.
    const auto commit = std::find(names.begin(), names.end(), "mark the journal committed");
    EXPECT_NE(commit, names.end());
    return static_cast<std::size_t>(commit - names.begin());
}

TEST(StoreTransaction, EveryStepHasANameAndTheWholeChangeLands) {
    const std::vector<std::string> names = step_names();
    const auto count = [&](const std::string& prefix) {
        return std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
    };
    // One stage and one replace step per change; the back-up and remove-the-backup counts match
    // the four targets that existed before.
    EXPECT_EQ(count("stage "), 6);
    EXPECT_EQ(count("back up "), 4);  // the targets that existed
    EXPECT_EQ(count("replace "), 6);
    EXPECT_EQ(count("remove the backup of "), 4);
    EXPECT_EQ(names.front(), "write the journal");
    EXPECT_EQ(names.back(), "remove the journal");
}

TEST(StoreTransaction, FailedStepLeavesAllOldBeforeTheCommitAndAllNewAfter) {
    const std::vector<std::string> names = step_names();
    const std::size_t commit = commit_step(names);
    for (std::size_t failing = 0; failing < names.size(); ++failing) {
        SCOPED_TRACE("failing step: " + names[failing]);
        Fixture fixture;
        std::size_t step = 0;
        const auto fail_one = [&](const std::string&) {
            // Counts the callback calls and throws on the call numbered `failing`, so each run of
            // the loop breaks exactly one step.
            if (step++ == failing) throw StepFailed("injected failure");
        };
        // A failure up to and including the commit must roll everything back and throw. A failure
        // after it leaves the change in effect, and apply_together returns normally.
        if (failing <= commit) {
            try {
                apply_together(fixture.root.path(), fixture.changes(), fail_one);
                ADD_FAILURE() << "the failure was not reported";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("nothing was changed"), std::string::npos) << error.what();
            }
            // Exact equality also shows that no journal, staged file or backup is left.
            EXPECT_EQ(fixture.files(), Fixture::old_files());  // nothing left beside, no journal
        } else {
            // Committed: only the tidying failed, which the next run finishes.
            apply_together(fixture.root.path(), fixture.changes(), fail_one);
            // Before any recovery the leftover state must still show whole files.
            fixture.expect_each_target_whole();
            finish_interrupted_change(fixture.root.path());
            EXPECT_EQ(fixture.files(), Fixture::new_files());
        }
        // Whichever branch ran, nothing is left for a later run to settle.
        EXPECT_EQ(finish_interrupted_change(fixture.root.path()), std::nullopt);
    }
}

TEST(StoreTransaction, ProcessEndedAtAnyStepIsSettledByTheNextRun) {
    const std::vector<std::string> names = step_names();
    const std::size_t commit = commit_step(names);
    for (std::size_t ending = 0; ending < names.size(); ++ending) {
        SCOPED_TRACE("process ends before: " + names[ending]);
        Fixture fixture;
        // A forked child runs the change and stops at the chosen step. The parent then inspects
        // the disk and recovers, just as the next run of the tool would.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As abrupt as a crash: no unwinding, no clean-up of any kind.
            std::size_t step = 0;
            try {
                apply_together(fixture.root.path(), fixture.changes(), [&](const std::string&) {
                    // _exit skips destructors, so the child's copies of the fixture's TempFolders
                    // never remove the folders the parent inspects. The codes 2 and 3 mark a throw
                    // and a run that never reached the step, so only status 0 proves the stop
                    // happened.
                    if (step++ == ending) ::_exit(0);
                });
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        fixture.expect_each_target_whole();
        const auto settled = finish_interrupted_change(fixture.root.path());
        EXPECT_EQ(settled.has_value(), ending > 0);  // before the journal there is nothing to settle
        // Stopping up to the commit rolls back to the old files; stopping after it rolls forward
        // to the new.
        EXPECT_EQ(fixture.files(), ending <= commit ? Fixture::old_files() : Fixture::new_files());
        EXPECT_EQ(finish_interrupted_change(fixture.root.path()), std::nullopt);
    }
}

TEST(StoreTransaction, InterruptedChangeWaitsForItsDrive) {
    Fixture fixture;
    // Ended once the drive's key file has been replaced, before the commit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            apply_together(fixture.root.path(), fixture.changes(), [](const std::string& step) {
                // Lets the key file's replace step run and stops at the next replace, so the drive
                // already holds the new key when the process ends.
                if (step.starts_with("replace ") && !step.ends_with(".key.json")) ::_exit(0);
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string unplugged = fixture.drive.path() + "-unplugged";
    // Renaming the drive folder makes it vanish, so recovery cannot restore the key and has to
    // throw.
    fs::rename(fixture.drive.path(), unplugged);
    EXPECT_THROW(finish_interrupted_change(fixture.root.path()), std::runtime_error);
    // The journal must outlast the failed recovery; without it, the new key on the drive would
    // have no record to roll it back from.
    EXPECT_TRUE(fs::exists(fixture.root.path() + "/" + kJournalName));
    fs::rename(unplugged, fixture.drive.path());
    EXPECT_NE(finish_interrupted_change(fixture.root.path()), std::nullopt);
    // The stop came before the commit, so once the drive is back the recovery rolls everything
    // back.
    EXPECT_EQ(fixture.files(), Fixture::old_files());
}

TEST(StoreTransaction, RefusesAFolderThatExistsAlready) {
    Fixture fixture;
    // A foreign file in the folder that create_folder would make. The change is refused as a whole
    // and this file stays untouched.
    fixture.root.write("accounts/b/other", "someone's");
    EXPECT_THROW(apply_together(fixture.root.path(), fixture.changes()), std::runtime_error);
    Files expected = Fixture::old_files();
    expected["root/accounts/b/other"] = "someone's";
    EXPECT_EQ(fixture.files(), expected);
}

TEST(StoreTransaction, UnreadableJournalIsReportedNotGuessedAt) {
    Fixture fixture;
    // A well-formed journal whose phase has no known meaning. Recovery throws and leaves the
    // journal byte for byte, so nothing is rolled either way.
    fixture.root.write(kJournalName, "{\"phase\":\"half\"}");
    EXPECT_THROW(finish_interrupted_change(fixture.root.path()), std::runtime_error);
    EXPECT_EQ(content_of(fixture.root.path() + "/" + kJournalName), "{\"phase\":\"half\"}");
}

TEST(FileLock, SecondHolderWaitsForTheFirst) {
    const TempFolder folder;
    const std::string path = folder.path() + "/lock";
    // Held in an optional so that reset() can release it mid-test by destroying the lock.
    auto first = std::make_optional(platform::lock_file(path));
    // Atomic because the second thread writes it while the main thread reads it.
    std::atomic<bool> second_holds{false};
    std::thread second([&] {
        const platform::FileLock lock = platform::lock_file(path);
        second_holds = true;
    });
    // Gives the second thread time to reach lock_file. This only shows the lock was not taken
    // within 200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second_holds);  // still waiting while the first holds it
    first.reset();
    // The join returns only if releasing the first lock let the second thread acquire it.
    second.join();
    EXPECT_TRUE(second_holds);
    EXPECT_TRUE(fs::exists(path));  // the lock file stays
}

}  // namespace
}  // namespace gridkey::tool
