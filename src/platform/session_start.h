// What the launcher needs from the system to start the installed service for
// the person signed in: where per-user state lives, where the installed icon
// is, how the service is started in its working folder, and how the person is
// told when it cannot be (a GUI program on Windows has no console to print to).
//
// Called from the launcher's one thread. per_user_state_folder throws
// std::runtime_error when the system names no such folder; the others report
// failures in their results.
#pragma once

#include <string>

namespace gridkey::platform {

// The folder under which programs keep per-user state that survives a
// restart: $XDG_STATE_HOME (an absolute path) or ~/.local/state on Linux,
// the local application data folder (%LOCALAPPDATA%) on Windows. UTF-8.
std::string per_user_state_folder();

// The icon file the installation ships for the tray, found from this
// program's own folder: /usr/share/gridkey/icon.ico for a launcher in
// /usr/libexec/gridkey, the launcher's own folder on Windows.
std::string installed_icon_file();

// Starts `service` (a path) with no arguments in `working_folder`.
// On Linux this process becomes the service: the call returns only when that
// failed. On Windows the service starts as a process of its own, asking for
// administrator rights when this one lacks them; the call returns once it
// exists. Returns what went wrong, or "" after a start (or, on Windows, when
// the person declined the rights, which needs no further word).
std::string start_service_in(const std::string& service, const std::string& working_folder);

enum class Notice {
    info,     // a plain fact the person asked for
    problem,  // gridkey could not start; shown even at login
};

// Tells the person one message: standard error on Linux (and a desktop
// notification for a problem, when notify-send is installed); a message box
// on Windows.
void tell_person(const std::string& message, Notice kind);

}  // namespace gridkey::platform
