// Long-running helper programs that a console program starts, watches and
// stops again: the demo starts the sync stand-in and the service this way.
// Unlike child_process.h nothing is captured: the helper writes to a log.
//
// One helper is handled by one thread at a time. start_helper throws
// std::runtime_error when the program cannot be started; the other calls
// report failures in their results.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::platform {

struct HelperProcess;  // defined by the system's implementation
struct HelperProcessDeleter {
    // Lets go of the helper without stopping it.
    void operator()(HelperProcess* helper) const;
};
using Helper = std::unique_ptr<HelperProcess, HelperProcessDeleter>;

// Starts `program` (a path) with `arguments` in `working_folder`, reading
// from the null device, its standard output and error appended to
// `log_path`. It inherits nothing else: no blocked signals on Linux, no
// console (and so no Ctrl-C of ours) on Windows, where the arguments travel
// quoted as windows_command_line.h says.
Helper start_helper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& working_folder, const std::string& log_path);

// The helper's process ID, as the system shows it.
std::uint32_t helper_id(const HelperProcess& helper);

// Whether the helper has ended.
bool helper_has_ended(HelperProcess& helper);

// Whether the helper itself holds a socket listening on 127.0.0.1:`port`
// (a port held by another process does not count). Where the system names
// no owner of the socket (Windows programs under Wine), a port that accepts
// while the helper runs counts; where it hides the helper's descriptors (the
// undumpable service, seen by a user who is not root), a socket of this user
// on the port while the helper runs counts: call it only after seeing the
// port free.
bool helper_listens_on(HelperProcess& helper, std::uint16_t port);

// Asks the helper to stop and waits for it: SIGTERM on Linux; on Windows
// WM_CLOSE to its top-level windows and a stop request as
// stop_requests.h catches it, and after `patience` it is ended by force.
// Returns its exit status, or -1 when it was ended by a signal or by force
// or could not be waited for.
int stop_helper(HelperProcess& helper, std::chrono::milliseconds patience = std::chrono::seconds(10));

// The folder that holds this program's executable (UTF-8).
std::string own_folder();

// A program's file name as this system spells it: "gridkey" stays
// "gridkey" on Linux and is "gridkey.exe" on Windows.
std::string executable_file_name(std::string_view name);

}  // namespace gridkey::platform
