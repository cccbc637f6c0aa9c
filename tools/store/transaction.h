// Changing several files of a storage root together: either every change
// lands or none does, also across a failed step, a crash or a power cut.
//
// The service reads some files only as a pair (a profile's `iv`, `tag` and
// `len` belong to its credentials.json), so replacing them one after the
// other is not enough: a failure between the two would leave a pair that
// never opens again. Here every new version is first written in full beside
// its target, every existing target is copied to a backup, and a journal in
// the storage root names them all before the first target is touched. Then
// the new versions are renamed over their targets in the order given, the
// journal is marked committed, and the backups go.
//
// Each target is replaced by one rename, so a reader always finds a whole
// file; between two renames it can find a new file beside an old one, and
// the service then refuses the sign-in for that moment ("incorrect", or the
// request is abandoned when the two lengths differ).
//
// Caller's rules: hold the store's lock (store/root.h) from reading the
// files to the end of apply_together, so that no other writer runs in
// between; one thread. Failures throw std::runtime_error naming the step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gridkey::tool {

struct FileWrite {
    std::string path;
    std::string content;
};

// One target: a file replaced (or created) whole, or a folder that does not
// exist yet, created with the files listed (paths relative to it).
struct Change {
    std::string target;
    std::string content;             // a file's new content
    std::vector<FileWrite> folder;   // a new folder's files
    bool is_folder = false;
};

Change replace_file(std::string target, std::string content);
Change create_folder(std::string target, std::vector<FileWrite> files);

// Called with each step's name just before the step; a throw fails that
// step. Lets tests fail, or end the process at, every step in turn.
using StepHook = std::function<void(const std::string& step)>;

// Applies `changes` in order. Targets inside `root` are recorded relative to
// it, others (a drive's key file) by absolute path. On failure before the
// commit every target is as it was and nothing of the attempt is left; if
// even undoing fails, the message says so and the journal stays for the
// next run. Failures after the commit (removing backups) are left for the
// next run to tidy and do not fail the call.
void apply_together(const std::string& root, const std::vector<Change>& changes, const StepHook& before_step = {});

// Settles what an earlier run left unfinished: undone unless it had been
// committed, otherwise only tidied. Returns a line that says which, or
// nullopt when there was nothing to settle. Throws std::runtime_error if it
// cannot (a drive that is not plugged in, a file that cannot be renamed);
// the journal then stays for the next attempt.
std::optional<std::string> finish_interrupted_change(const std::string& root);

// The journal's name in the storage root.
inline constexpr const char* kJournalName = ".gridkey-journal";

}  // namespace gridkey::tool
