/*
 * Applies a set of changes, each replacing a file or creating a new folder, so that either all of
 * them take effect or none does, guided by a journal file at the root. Each target first gets a
 * staged version and, if it already exists, a copied backup, as hidden siblings named with one
 * random token per change. Only after these are flushed and the journal reads prepared are the
 * staged versions renamed over the targets; the journal then reads committed, and backups and
 * journal are removed. A failure undoes the work by phase, and finish_interrupted_change settles a
 * journal a crashed run left behind from what is on disk.
 */
#include "tools/store/transaction.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "common/json.h"
#include "platform/durable_files.h"
#include "platform/utf8_path.h"
#include "tools/store/atomic_file.h"
#include "tools/store/random.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

// The token drawn from these bytes is shared by every staged and backup name of one change, so
// recovery finds them all from the journal.
constexpr std::size_t kTokenBytes = 4;

// What the journal says of the change as a whole. Before `prepared` no
// target has been touched; from `committed` on every target is new.
enum class Phase { preparing, prepared, committed };

// has_backup records that the target existed when the change began, so it is replaced and
// restorable; without it the target is created and undo removes it.
struct Entry {
    std::string target;  // relative to the root, or absolute
    bool has_backup = false;
    bool is_folder = false;
};

struct Journal {
    Phase phase = Phase::preparing;
    std::string token;  // names the staged versions and backups of this change
    std::vector<Entry> entries;
};

// Builds messages such as "cannot read <path>: <strerror text>" from the saved errno.
[[noreturn]] void fail(const std::string& step, const std::string& path, int error) {
    throw std::runtime_error(step + " " + path + ": " + std::strerror(error));
}

// symlink_status makes a dangling link count as present, and any error reports the path as absent.
bool present(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(platform::utf8_path(path), error));
}

std::string journal_path(const std::string& root) { return root + "/" + kJournalName; }

// Paths under the root are stored relative to it, e.g. root /s and /s/a/list give a/list; other
// paths are stored absolute.
std::string recorded(const std::string& root, const std::string& path) {
    const std::string prefix = root + "/";
    if (path.starts_with(prefix)) return path.substr(prefix.size());
    return platform::utf8_text(fs::absolute(platform::utf8_path(path)));
}

// The inverse of recorded(): a relative entry is joined back onto the root.
std::string resolved(const std::string& root, const std::string& target) {
    return platform::utf8_path(target).is_absolute() ? target : root + "/" + target;
}

// Hidden siblings of the target, so that nothing lists them as accounts.
std::string sibling(const std::string& target, const std::string& kind, const std::string& token) {
    const fs::path path = platform::utf8_path(target);
    const std::string name = "." + platform::utf8_text(path.filename()) + ".gridkey-" + kind + "-" + token;
    return platform::utf8_text(path.parent_path() / platform::utf8_path(name));
}

std::string staged_path(const std::string& target, const std::string& token) { return sibling(target, "new", token); }
std::string backup_path(const std::string& target, const std::string& token) { return sibling(target, "old", token); }

// A bare file name has an empty parent, which would name no folder to check or flush, so "."
// stands in.
std::string folder_of(const std::string& path) {
    const fs::path parent = platform::utf8_path(path).parent_path();
    return parent.empty() ? "." : platform::utf8_text(parent);
}

const char* phase_name(Phase phase) {
    switch (phase) {
        case Phase::preparing: return "preparing";
        case Phase::prepared: return "prepared";
        case Phase::committed: return "committed";
    }
    return "";
}

void write_journal(const std::string& root, const Journal& journal) {
    Json entries = Json::array();
    for (const Entry& entry : journal.entries) {
        entries.push_back({{"target", entry.target}, {"backup", entry.has_backup}, {"folder", entry.is_folder}});
    }
    // An atomic replacement means a crash leaves either the old phase or the new one, never a torn
    // journal.
    replace_file_atomically(journal_path(root),
                            json_text({{"phase", phase_name(journal.phase)}, {"token", journal.token}, {"changes", entries}}));
}

std::optional<Journal> read_journal(const std::string& root) {
    const std::string path = journal_path(root);
    std::ifstream in(platform::utf8_path(path), std::ios::binary);
    // No journal means no interrupted change; a journal that exists but cannot be opened is an
    // error, not an absence.
    if (!in) {
        if (!present(path)) return std::nullopt;
        fail("cannot read", path, errno);
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto unreadable = [&path]() -> std::runtime_error {
        return std::runtime_error(path + " is not a journal of gridkey store; look at it, then remove it by hand");
    };
    Json value;
    // Any shape other than the one write_journal produces is refused rather than guessed at, so no
    // file is touched on its account.
    if (!try_parse_json(text, value) || !value.is_object()) throw unreadable();
    Journal journal;
    const Json& phase = member(value, "phase");
    const Json& token = member(value, "token");
    const Json& changes = member(value, "changes");
    if (!token.is_string() || !changes.is_array()) throw unreadable();
    if (phase == "preparing") {
        journal.phase = Phase::preparing;
    } else if (phase == "prepared") {
        journal.phase = Phase::prepared;
    } else if (phase == "committed") {
        journal.phase = Phase::committed;
    } else {
        throw unreadable();
    }
    journal.token = token.get<std::string>();
    for (const Json& change : changes) {
        const Json& target = member(change, "target");
        const Json& backup = member(change, "backup");
        const Json& folder = member(change, "folder");
        if (!target.is_string() || !backup.is_boolean() || !folder.is_boolean()) throw unreadable();
        journal.entries.push_back({target.get<std::string>(), backup.get<bool>(), folder.get<bool>()});
    }
    return journal;
}

void remove_journal(const std::string& root) {
    // Flushing the root makes the removal itself durable, so a crash after this cannot bring the
    // journal back.
    platform::remove_file(journal_path(root));
    platform::flush_folder(root);
}

// A new file with `content`, on disk before this returns.
void write_durably(const std::string& path, std::string_view content) { platform::write_new_file(path, content); }

std::string read_whole(const std::string& path) {
    std::ifstream in(platform::utf8_path(path), std::ios::binary);
    if (!in) fail("cannot read", path, errno);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) fail("cannot read", path, errno);
    return content;
}

// A file target becomes one staged file; a folder target becomes a private staged folder holding
// every listed file.
void stage(const Change& change, const std::string& staged) {
    if (!change.is_folder) {
        write_durably(staged, change.content);
        return;
    }
    platform::create_private_folder(staged);
    std::set<std::string> folders{staged};
    for (const FileWrite& file : change.folder) {
        const fs::path path = platform::utf8_path(staged) / platform::utf8_path(file.path);
        fs::create_directories(path.parent_path());
        // Walks up from each file to just below the staged folder, e.g. a/b/f adds staged/a/b and
        // staged/a, so that every folder that gained an entry is flushed.
        for (fs::path folder = path.parent_path(); platform::utf8_text(folder).size() > staged.size();
             folder = folder.parent_path()) {
            folders.insert(platform::utf8_text(folder));
        }
        write_durably(platform::utf8_text(path), file.content);
    }
    for (const std::string& folder : folders) platform::flush_folder(folder);
}

// A folder is removed with everything in it; errors from remove_all are turned into exceptions
// rather than ignored.
void remove_path(const std::string& path, bool is_folder) {
    if (is_folder) {
        std::error_code error;
        fs::remove_all(platform::utf8_path(path), error);
        if (error) throw std::runtime_error("cannot remove " + path + ": " + error.message());
    } else {
        platform::remove_file(path);
    }
}

void rename_over(const std::string& from, const std::string& to) { platform::rename_replacing(from, to); }

// Settling an entry by what is on disk needs its folder to be there: a
// missing staged file on a drive that is not plugged in proves nothing.
void require_folders(const std::string& root, const Journal& journal) {
    // Runs before any removal or rename, so recovery never acts on a half-visible set of targets.
    for (const Entry& entry : journal.entries) {
        const std::string folder = folder_of(resolved(root, entry.target));
        if (!present(folder)) {
            throw std::runtime_error("an interrupted change of " + root + " needs " + folder +
                                     ", which is not there (a drive that is not plugged in?); "
                                     "make it available and run again");
        }
    }
}

void flush_target_folders(const std::string& root, const Journal& journal) {
    std::set<std::string> folders;
    for (const Entry& entry : journal.entries) folders.insert(folder_of(resolved(root, entry.target)));
    for (const std::string& folder : folders) platform::flush_folder(folder);
}

// Removes whatever a change in its `preparing` phase may have written.
void discard(const std::string& root, const Journal& journal) {
    for (const Entry& entry : journal.entries) {
        const std::string target = resolved(root, entry.target);
        // In this phase no target was renamed, so the backups are only copies and the staged
        // versions are unused.
        if (entry.has_backup) remove_path(backup_path(target, journal.token), false);
        remove_path(staged_path(target, journal.token), entry.is_folder);
    }
}

// Puts every target back as it was. Each entry is settled by what is on
// disk, so running this again after an interruption finishes the same undo:
// a staged version still there was never renamed; a backup still there
// belongs to a target that was replaced.
void undo(const std::string& root, const Journal& journal) {
    // Works in reverse order of staging and settles each entry separately, so a run that is cut
    // off can be repeated. When neither staged version nor backup remains and the target is new,
    // the target is this change's and is removed. A missing backup means an earlier undo already
    // restored it.
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
        const std::string target = resolved(root, entry->target);
        const std::string staged = staged_path(target, journal.token);
        const std::string backup = backup_path(target, journal.token);
        if (present(staged)) {
            if (entry->has_backup) remove_path(backup, false);
            remove_path(staged, entry->is_folder);
        } else if (entry->has_backup) {
            if (present(backup)) rename_over(backup, target);
        } else {
            remove_path(target, entry->is_folder);
        }
    }
    // Flushed so the restored names survive a crash before the journal is removed.
    flush_target_folders(root, journal);
}

// After the commit only the backups are left to go.
void tidy(const std::string& root, const Journal& journal) {
    for (const Entry& entry : journal.entries) {
        if (entry.has_backup) remove_path(backup_path(resolved(root, entry.target), journal.token), false);
    }
}

}  // namespace

// A whole-file replacement; its content is staged as one new file.
Change replace_file(std::string target, std::string content) {
    return Change{std::move(target), std::move(content), {}, false};
}

// A new folder; apply_together refuses it if the target already exists.
Change create_folder(std::string target, std::vector<FileWrite> files) {
    return Change{std::move(target), {}, std::move(files), true};
}

void apply_together(const std::string& root, const std::vector<Change>& changes, const StepHook& before_step) {
    const auto step = [&before_step](const std::string& name) {
        if (before_step) before_step(name);
    };
    // The journal is built in memory first, and only the try block below writes it to disk.
    Journal journal{Phase::preparing, random_hex(kTokenBytes), {}};
    for (const Change& change : changes) {
        // Existence is sampled once here and fixes has_backup for the whole change, recovery
        // included.
        const bool exists = present(change.target);
        if (change.is_folder && exists) throw std::runtime_error(change.target + " exists already");
        journal.entries.push_back({recorded(root, change.target), exists, change.is_folder});
    }

    // Every later step names a target as recovery will, from the journal.
    std::vector<std::string> targets;
    // targets[i] pairs with changes[i] and journal.entries[i]; the later loops rely on this order.
    for (const Entry& entry : journal.entries) targets.push_back(resolved(root, entry.target));

    try {
        // The journal reaches disk before any staged file, so a crash at any later step leaves a
        // journal naming every file to clean up.
        step("write the journal");
        write_journal(root, journal);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            step("stage " + targets[i]);
            stage(changes[i], staged_path(targets[i], journal.token));
        }
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!journal.entries[i].has_backup) continue;
            step("back up " + targets[i]);
            // Backups are copies, not renames, so every target stays in place and readable until
            // the commit phase.
            write_durably(backup_path(targets[i], journal.token), read_whole(targets[i]));
        }
        step("flush the staged files");
        // Staged files and backups must be on disk before the journal says prepared, or a crash
        // could leave an undo with nothing to restore from.
        flush_target_folders(root, journal);
        journal.phase = Phase::prepared;
        step("mark the journal prepared");
        write_journal(root, journal);
    } catch (const std::exception& failure) {
        try {
            discard(root, journal);
            remove_journal(root);
        } catch (const std::exception&) {
            // Nothing was replaced; the next run removes what is left.
        }
        throw std::runtime_error(std::string(failure.what()) + "; nothing was changed");
    }

    // From here targets are replaced, so a failure needs undo, which restores backups, rather than
    // discard.
    try {
        for (const std::string& target : targets) {
            step("replace " + target);
            rename_over(staged_path(target, journal.token), target);
        }
        step("flush the replaced files");
        flush_target_folders(root, journal);
        journal.phase = Phase::committed;
        step("mark the journal committed");
        write_journal(root, journal);
    } catch (const std::exception& failure) {
        try {
            undo(root, journal);
            remove_journal(root);
        } catch (const std::exception& undo_failure) {
            // The journal stays when undo fails, so the next command's finish_interrupted_change
            // completes the undo.
            throw std::runtime_error(std::string(failure.what()) + "; undoing the change failed too (" +
                                     undo_failure.what() + "): the next gridkey store command on " + root +
                                     " tries again");
        }
        throw std::runtime_error(std::string(failure.what()) + "; nothing was changed");
    }

    // Once committed, a failure to remove backups or the journal does not undo the change.
    try {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!journal.entries[i].has_backup) continue;
            step("remove the backup of " + targets[i]);
            remove_path(backup_path(targets[i], journal.token), false);
        }
        step("remove the journal");
        remove_journal(root);
    } catch (const std::exception&) {
        // The change is complete; what is left is tidied by the next run.
    }
}

// Returns nullopt when no journal exists, otherwise a sentence saying how the interrupted change
// was settled. Throws when a target's folder is missing.
std::optional<std::string> finish_interrupted_change(const std::string& root) {
    const std::optional<Journal> journal = read_journal(root);
    if (!journal) return std::nullopt;
    require_folders(root, *journal);
    std::string what;
    switch (journal->phase) {
        case Phase::preparing:
            discard(root, *journal);
            what = "was not begun; its files were removed";
            break;
        case Phase::prepared:
            undo(root, *journal);
            what = "was undone";
            break;
        case Phase::committed:
            tidy(root, *journal);
            what = "was complete; its backups were removed";
            break;
    }
    // Removed only after the settling step succeeds, so a failure there keeps the journal for the
    // next run.
    remove_journal(root);
    return "an interrupted change of " + root + " " + what;
}

}  // namespace gridkey::tool
