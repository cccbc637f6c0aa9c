#include "tools/launch/working_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/utf8_path.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string prepare_working_folder(const std::string& state_folder, const std::string& icon) {
    // Folders made here are for their owner alone, as the base directory
    // rules ask.
    const fs::path state = platform::utf8_path(state_folder);
    if (fs::create_directories(state)) fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path folder = state / "gridkey";
    if (fs::create_directory(folder)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path source = platform::utf8_path(icon);
    const fs::path copy = folder / "icon.ico";
    std::error_code missing;
    if (fs::is_regular_file(source, missing) && (!fs::exists(copy) || file_bytes(copy) != file_bytes(source))) {
        // Beside it first, then in one step: a service starting meanwhile
        // never reads half an icon.
        const fs::path fresh = folder / "icon.ico.new";
        fs::copy_file(source, fresh, fs::copy_options::overwrite_existing);
        fs::rename(fresh, copy);
    }
    return platform::utf8_text(folder);
}

}  // namespace gridkey::tool
