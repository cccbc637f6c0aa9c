// gridkey-launch: starts the service for the person signed in, as the login
// start and the menu entry do. It makes the per-user working folder (which
// holds path.txt and the tray's icon.ico), checks that the service's fixed
// port is free for this person, and runs the service there; the service
// itself takes no arguments and knows nothing of this.
//
//   gridkey-launch               start it now (a menu entry, a command line)
//   gridkey-launch --at-logon    the same at login, unless the person turned
//                                that off (`gridkey autostart off`)
//
// Exit status: 0 started, already running, or turned off at login; 1 the
// service cannot start (the reason is told to the person); 2 bad arguments.
#include <exception>
#include <string>
#include <vector>

#include "common/wire.h"
#include "platform/console_program.h"
#include "platform/helper_process.h"
#include "platform/port_holder.h"
#include "platform/session_start.h"
#include "platform/utf8_path.h"
#include "tools/autostart/login_start.h"
#include "tools/launch/port_report.h"
#include "tools/launch/working_folder.h"

namespace {

using gridkey::platform::Notice;
using gridkey::platform::tell_person;

int launch(bool at_logon) {
    using namespace gridkey;
    if (at_logon && !tool::person_wants_login_start()) return 0;

    const tool::PortReport port = tool::describe_port(platform::loopback_port_holder(kServicePort));
    switch (port.state) {
        case tool::PortState::free:
            break;
        case tool::PortState::ours:
            // Nothing is wrong; at login nobody asked.
            if (!at_logon) tell_person("not starting a second one: " + port.sentence, Notice::info);
            return 0;
        case tool::PortState::other_program:
        case tool::PortState::other_user:
        case tool::PortState::unknown_holder:
            tell_person(port.sentence, Notice::problem);
            return 1;
    }

    std::string folder;
    try {
        folder = tool::prepare_working_folder(platform::per_user_state_folder(), platform::installed_icon_file());
    } catch (const std::exception& failure) {
        tell_person(std::string("cannot prepare the working folder: ") + failure.what(), Notice::problem);
        return 1;
    }
    // The service is installed beside the launcher.
    const std::string service = platform::utf8_text(platform::utf8_path(platform::own_folder()) /
                                                    platform::executable_file_name("gridkey-service"));
    const std::string failure = platform::start_service_in(service, folder);
    if (!failure.empty()) {
        tell_person(failure, Notice::problem);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = gridkey::platform::console_arguments(argc, argv);
    if (arguments.size() == 1) return launch(false);
    if (arguments.size() == 2 && arguments[1] == "--at-logon") return launch(true);
    tell_person("usage: gridkey-launch [--at-logon]", Notice::problem);
    return 2;
}
