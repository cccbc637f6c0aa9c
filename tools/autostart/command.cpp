/*
 * Runs the `autostart` subcommand. CLI11 writes the parsed ACTION into a shared string, and the
 * subcommand's callback passes it to run_autostart. That function maps the action to login_start,
 * turn_login_start_off or turn_login_start_on, prints the resulting state as one line through
 * state_line, and returns the exit status that set_exit_status records. For "status" it also
 * prints describe_port's sentence for the service port.
 */
#include "tools/autostart/command.h"

#include <iostream>
#include <memory>
#include <string>

#include "common/wire.h"
#include "platform/port_holder.h"
#include "tools/autostart/login_start.h"
#include "tools/launch/port_report.h"
#include "tools/subcommands.h"

namespace gridkey::tool {
namespace {

// Every state gets its own wording, and each line includes `where` so the person can see which
// file, task or value decided it.
std::string state_line(const LoginStart& start) {
    switch (start.state) {
        case LoginStartState::on:
            return "start at login: on (" + start.where + ")";
        case LoginStartState::off:
            return "start at login: off, turned off by you in " + start.where +
                   " (`gridkey autostart on` turns it back on)";
        case LoginStartState::not_set_up:
            return "start at login: not set up: " + start.where;
        case LoginStartState::unknown:
            // Breaking out here means that unknown, and any value the switch does not list, ends
            // at the final return.
            break;
    }
    return "start at login: unknown: " + start.where;
}

int run_autostart(const std::string& action) {
    try {
        if (action == "status") {
            std::cout << state_line(login_start()) << "\n"
                      << "service: " << describe_port(platform::loopback_port_holder(kServicePort)).sentence
                      << std::endl;
            return 0;
        }
        // "status" has already returned, and the IsMember check admits only off, on and status, so
        // anything other than "off" here means on.
        const LoginStart after = action == "off" ? turn_login_start_off() : turn_login_start_on();
        std::cout << state_line(after) << std::endl;
        // "on" that cannot take effect is not done.
        return after.state == (action == "off" ? LoginStartState::off : LoginStartState::on) ? 0 : 1;
    } catch (const std::exception& failure) {
        // Failures from the switches end here with status 1 and their sentence, for example the
        // runtime_error thrown on Linux when HOME is unset.
        std::cerr << "gridkey autostart: " << failure.what() << "\n";
        return 1;
    }
}

}  // namespace

void add_autostart_command(CLI::App& app) {
    // The string is shared with the callback so it outlives this function; CLI11 fills it during
    // parsing, before the callback runs.
    auto action = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "autostart",
        "Turn the start of gridkey at your login off or on again, or show whether it starts and whether the "
        "service is running for you. The switch is yours alone and outlasts upgrades.\n"
        "Exit status: 0 done; 1 the change could not be made or cannot take effect (see the message).");
    command->add_option("ACTION", *action, "off, on or status")
        ->required()
        ->check(CLI::IsMember({"off", "on", "status"}));
    command->callback([action] { set_exit_status(run_autostart(*action)); });
}

}  // namespace gridkey::tool
