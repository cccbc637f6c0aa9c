// Writing files so that a crash or a power cut leaves either the old
// version or the new one: new files that are on disk before the call
// returns, renames that replace a file in one step, and the flush of a
// folder's entry list. The building blocks of the companion tool's file
// replacement and journaled changes.
//
// Paths are UTF-8 (the wide-character calls on Windows). Plain blocking
// calls, safe from any thread. Failures throw std::runtime_error naming the
// step and the path.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::platform {

// Creates `path`, which must not exist yet (readable by its owner only on
// Linux; Windows gives it the folder's permissions), writes `content` and
// flushes it to disk. On failure the partly written file is left for the
// caller to remove.
void write_new_file(const std::string& path, std::string_view content);

// Renames `from` to `to`, replacing a file at `to` in one step. The new
// name is on disk when this returns on Windows; on Linux only once the
// folder is flushed.
void rename_replacing(const std::string& from, const std::string& to);

// Flushes a folder's entry list, so that a rename or a new file in it
// survives a power cut. A no-op on Windows, where a folder cannot be flushed
// and rename_replacing writes through.
void flush_folder(const std::string& folder);

// Creates the folder `path` (readable by its owner only on Linux); fails if
// anything is there already.
void create_private_folder(const std::string& path);

// Removes the file `path`; nothing to do when it does not exist.
void remove_file(const std::string& path);

}  // namespace gridkey::platform
