#include "tools/store/atomic_file.h"

#include <filesystem>

#include "platform/durable_files.h"
#include "platform/utf8_path.h"
#include "tools/store/random.h"

namespace gridkey::tool {
namespace {

std::string folder_of(const std::string& path) {
    const std::filesystem::path parent = platform::utf8_path(path).parent_path();
    return parent.empty() ? "." : platform::utf8_text(parent);
}

// Removes the temporary file of a failed replacement; the first failure is
// the one worth reporting.
void discard(const std::string& temporary) noexcept {
    try {
        platform::remove_file(temporary);
    } catch (const std::exception&) {
    }
}

}  // namespace

void replace_file_atomically(const std::string& path, std::string_view content) {
    // Random rather than the process ID: a name no other writer picks.
    const std::string temporary = path + ".tmp-" + random_hex(4);
    try {
        platform::write_new_file(temporary, content);
        platform::rename_replacing(temporary, path);
    } catch (...) {
        discard(temporary);
        throw;
    }
    platform::flush_folder(folder_of(path));
}

}  // namespace gridkey::tool
