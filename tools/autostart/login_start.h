// Whether gridkey starts when the person logs in, and their switch for it.
// The installation sets up the start for everyone; each person may turn it
// off for themselves, and that choice is theirs: it lives with their own
// settings, so an upgrade or a reinstall leaves it alone.
//   Linux:   the autostart entry gridkey.desktop in $XDG_CONFIG_DIRS/autostart
//            (/etc/xdg/autostart); a person's copy of it in
//            $XDG_CONFIG_HOME/autostart with Hidden=true turns it off.
//   Windows: the scheduled task "gridkey" with a logon trigger; the value
//            StartAtLogon = 0 under HKEY_CURRENT_USER\Software\gridkey turns
//            it off, and the launcher then starts nothing at logon.
//
// One thread at a time. The switches throw std::runtime_error with a
// sentence for the person when they cannot change anything.
#pragma once

#include <string>

namespace gridkey::tool {

enum class LoginStartState {
    on,           // gridkey starts at login
    off,          // the person turned it off
    not_set_up,   // nothing would start it: no entry or task is installed
    unknown,      // the system could not be asked
};

struct LoginStart {
    LoginStartState state = LoginStartState::unknown;
    std::string where;  // the file, task or value that decides it, for the person to see
};

LoginStart login_start();

// Turn the person's own switch; each returns the state afterwards.
LoginStart turn_login_start_off();
LoginStart turn_login_start_on();

// False only when the person turned the start at login off. The launcher
// asks this when started at login.
bool person_wants_login_start();

}  // namespace gridkey::tool
