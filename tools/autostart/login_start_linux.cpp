/*
 * Implements the login-start switch on Linux with desktop entry files. If the person's copy in
 * their own autostart folder exists, it alone decides. Otherwise an installed entry found along
 * XDG_CONFIG_DIRS means on. Turning off writes a copy carrying Hidden=true through hidden_entry
 * and replace_file_atomically; turning on removes the copy only when it would not start. Both
 * switches end by calling login_start again, so the state they return is read back from the files.
 */
#include "tools/autostart/login_start.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tools/autostart/desktop_entry.h"
#include "tools/store/atomic_file.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryFile = "gridkey.desktop";

std::optional<fs::path> absolute_folder(const char* name) {
    const char* value = std::getenv(name);
    // Only absolute values count; an unset, empty or relative variable is treated as absent.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

fs::path user_entry_file() {
    // XDG_CONFIG_HOME wins, then HOME/.config. Without either, the runtime_error propagates out of
    // login_start and both switches.
    if (const auto config = absolute_folder("XDG_CONFIG_HOME")) return *config / "autostart" / kEntryFile;
    const auto home = absolute_folder("HOME");
    if (!home) throw std::runtime_error("HOME is not set, so your autostart folder is unknown");
    return *home / ".config" / "autostart" / kEntryFile;
}

// The entry the installation put in place: the first one along
// $XDG_CONFIG_DIRS, /etc/xdg when that is unset.
std::optional<fs::path> installed_entry_file() {
    std::vector<fs::path> folders;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    while (!list.empty()) {
        // std::min turns npos into the list's end. For example, "/a::/b" yields "/a", "" and "/b",
        // and the empty and relative pieces are skipped.
        const std::size_t end = std::min(list.find(':'), list.size());
        const std::string_view folder = list.substr(0, end);
        if (folder.starts_with('/')) folders.emplace_back(folder);
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    for (const fs::path& folder : folders) {
        // The error_code swallows failures, so a folder that cannot be checked counts as having no
        // entry.
        std::error_code error;
        if (fs::is_regular_file(folder / "autostart" / kEntryFile, error)) return folder / "autostart" / kEntryFile;
    }
    return std::nullopt;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

LoginStart login_start() {
    const fs::path own = user_entry_file();
    std::error_code error;
    // A failing existence check counts as no copy, and the installed entry is consulted instead.
    if (fs::exists(own, error)) {
        // The person's copy replaces the installed entry whole.
        return {entry_starts(file_text(own)) ? LoginStartState::on : LoginStartState::off, own.string()};
    }
    if (const auto installed = installed_entry_file()) return {LoginStartState::on, installed->string()};
    return {LoginStartState::not_set_up, "no autostart/" + std::string(kEntryFile) + " in $XDG_CONFIG_DIRS"};
}

LoginStart turn_login_start_off() {
    const fs::path own = user_entry_file();
    std::error_code error;
    // Keep what the person changed in a copy of their own; otherwise copy
    // the installed entry, as the autostart rules ask.
    std::string entry;
    if (fs::exists(own, error)) {
        entry = file_text(own);
    } else if (const auto installed = installed_entry_file()) {
        entry = file_text(*installed);
    } else {
        // With nothing installed, a minimal entry is written so that the hidden copy still holds a
        // valid [Desktop Entry] group.
        entry = "[Desktop Entry]\nType=Application\nName=gridkey\n";
    }
    // create_directories returns true only when it made a folder, so owner-only permissions are
    // set only on an autostart folder created just now; an existing folder keeps its mode.
    if (fs::create_directories(own.parent_path()))
        fs::permissions(own.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    replace_file_atomically(own.string(), hidden_entry(entry));
    return login_start();
}

LoginStart turn_login_start_on() {
    const fs::path own = user_entry_file();
    std::error_code error;
    // A copy that still starts, such as one the person edited, is kept. The fs::remove overload
    // without error_code throws if the removal fails.
    if (fs::exists(own, error) && !entry_starts(file_text(own))) fs::remove(own);
    return login_start();
}

bool person_wants_login_start() {
    try {
        // Only an explicit off says no; not_set_up and unknown still count as wanting the start.
        return login_start().state != LoginStartState::off;
    } catch (const std::exception&) {
        return true;  // nothing the person wrote says no
    }
}

}  // namespace gridkey::tool
