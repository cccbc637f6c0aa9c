/*
 * Resolves per-user folders from the environment, with the account database as fallback, and
 * starts the service by replacing this process after changing into its working folder.
 */
#include "platform/session_start.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/child_process.h"
#include "platform/helper_process.h"

namespace gridkey::platform {
namespace {

// An environment value that names a folder: the base directory rules ignore
// relative ones.
const char* absolute_folder(const char* name) {
    // An unset or relative value counts as absent, so callers fall to their next choice.
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::string home_folder() {
    if (const char* home = absolute_folder("HOME")) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Used only when HOME is unusable; an account entry that does not fit the buffer, or that
    // names a relative folder, ends in the exception.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    throw std::runtime_error("no home folder: HOME is not set and the account names none");
}

constexpr auto kNotificationLimit = std::chrono::seconds(5);

}  // namespace

std::string per_user_state_folder() {
    if (const char* state = absolute_folder("XDG_STATE_HOME")) return state;
    return home_folder() + "/.local/state";
}

std::string installed_icon_file() {
    // <prefix>/libexec/gridkey/gridkey-launch -> <prefix>/share/gridkey/icon.ico
    const std::filesystem::path prefix = std::filesystem::path(own_folder()).parent_path().parent_path();
    return (prefix / "share" / "gridkey" / "icon.ico").string();
}

std::string start_service_in(const std::string& service, const std::string& working_folder) {
    if (::chdir(working_folder.c_str()) != 0)
        return "cannot enter " + working_folder + ": " + std::strerror(errno);
    // The service's path becomes its argv[0], and no other argument follows.
    char* const arguments[] = {const_cast<char*>(service.c_str()), nullptr};
    ::execv(service.c_str(), arguments);
    // Reached only when execv failed, so errno still holds its reason.
    return "cannot start " + service + ": " + std::strerror(errno);
}

void tell_person(const std::string& message, Notice kind) {
    std::fprintf(stderr, "gridkey: %s\n", message.c_str());
    if (kind != Notice::problem) return;
    // Started at login, standard error goes to the session's log, where
    // nobody looks: a problem also goes on the desktop when it can.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
    // Waits up to five seconds for notify-send; its outcome is ignored, since the message already
    // went to standard error.
    capture_output("notify-send", {"--app-name=gridkey", "--icon=gridkey", "gridkey cannot start", message},
                   kNotificationLimit);
}

}  // namespace gridkey::platform
