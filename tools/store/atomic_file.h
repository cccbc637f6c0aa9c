// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gridkey::tool {

// Writes `content` to a fresh temporary file in the same folder, flushes it
// to disk, then renames it over `path`: a reader sees the old content or the
// new, never a mix. Throws std::runtime_error naming the step that failed;
// the temporary file is removed then and `path` is left as it was.
void replace_file_atomically(const std::string& path, std::string_view content);

// A replacement prepared on disk but not yet in place, so that several files
// can be written completely before any of them is swapped in.
struct StagedFile {
    std::string path;
    std::string temporary_path;
};

StagedFile stage_file(const std::string& path, std::string_view content);

// Renames every staged file over its target, in order, then flushes the
// folders. If a rename fails, the ones not yet renamed are removed.
void commit_staged_files(const std::vector<StagedFile>& files);

// Flushes a folder's entry list, so that a rename in it survives a power cut.
void flush_folder(const std::string& folder);

// Removes staged files that will not be committed.
void discard_staged_files(const std::vector<StagedFile>& files);

}  // namespace gridkey::tool
