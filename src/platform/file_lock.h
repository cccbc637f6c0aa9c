// An exclusive lock between processes, held on a lock file.
//
// The lock is the operating system's (flock on Linux, LockFileEx on
// Windows), so it is released when the holder ends, however it ends: a
// crash never leaves a store locked. It is advisory: only code that takes it
// is kept out. The lock file is created empty if missing and never removed
// (removing it would let two holders lock two different files). Safe from
// any thread; two handles on one file exclude each other even within one
// process. Throws std::system_error when the file cannot be opened or locked.
#pragma once

#include <memory>
#include <string>

namespace gridkey::platform {

struct LockedFile;  // defined by the OS-specific implementation
struct LockedFileDeleter {
    void operator()(LockedFile* file) const;
};
// Holds the lock until destroyed.
using FileLock = std::unique_ptr<LockedFile, LockedFileDeleter>;

// Blocks until this caller holds the lock on `path`.
FileLock lock_file(const std::string& path);

}  // namespace gridkey::platform
