/*
 * Turns the reported holder of the service port into a PortState and one sentence for the person.
 * The cases are tested in order: no holder; a holder with no user name; the person's own gridkey;
 * another program of theirs; and any other user's program. Only the last two cases name the
 * program, and every sentence that mentions the port uses the shared address text.
 */
#include "tools/launch/port_report.h"

#include <algorithm>
#include <cctype>

#include "common/wire.h"

namespace gridkey::tool {
namespace {

// Built during static initialisation from kServicePort and reused in every sentence that names the
// address.
const std::string kAddress = "127.0.0.1:" + std::to_string(kServicePort);

std::string lower(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An unknown program of the person's own counts as gridkey: only processes
// we may not look into hide their names.
bool is_gridkey(const std::string& program) {
    const std::string name = lower(program);
    // Compared in lower case, so "GRIDKEY-SERVICE.EXE" matches too.
    return name.empty() || name == "gridkey-service" || name == "gridkey-service.exe";
}

// " (process 42)", or nothing when the system did not show the process.
std::string process_part(const platform::PortHolder& holder) {
    return holder.process ? " (process " + std::to_string(*holder.process) + ")" : std::string();
}

}  // namespace

PortReport describe_port(const std::optional<platform::PortHolder>& holder) {
    if (!holder) return {PortState::free, "gridkey is not running."};
    // Checked before same_user, so a holder with no user name is never reported as ours.
    if (holder->user.empty()) {
        return {PortState::unknown_holder,
                kAddress + " is taken, and the system does not say by whom: gridkey cannot start while it is."};
    }
    const std::string process = process_part(*holder);
    if (holder->same_user && is_gridkey(holder->program)) {
        return {PortState::ours, "gridkey is running for you" + process + "."};
    }
    if (holder->same_user) {
        return {PortState::other_program, "another program of yours, " + holder->program + process + ", listens on " +
                                              kAddress + ", where gridkey serves: gridkey cannot start until it ends."};
    }
    // An empty program name also leaves out the process number.
    const std::string what = holder->program.empty()
                                 ? "a program of user " + holder->user
                                 : "user " + holder->user + "'s " + holder->program + process;
    return {PortState::other_user,
            kAddress + " is held by " + what + ". gridkey answers only the user it runs as, so your browser "
            "extension will be refused until " + holder->user + " quits gridkey."};
}

}  // namespace gridkey::tool
