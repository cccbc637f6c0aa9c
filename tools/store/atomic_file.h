// Whole-file replacement that never leaves a half-written file behind.
// Plain blocking file-system calls (platform/durable_files.h), safe from any
// thread; failures throw std::runtime_error. Several files that must change
// together go through store/transaction.h instead.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::tool {

// Writes `content` to a fresh temporary file in the same folder, flushes it
// to disk, then renames it over `path`: a reader sees the old content or the
// new, never a mix. Throws std::runtime_error naming the step that failed;
// the temporary file is removed then and `path` is left as it was.
void replace_file_atomically(const std::string& path, std::string_view content);

}  // namespace gridkey::tool
