// The helper processes the demo starts (the stand-in sync service and the
// service itself), and whether something already listens on a port.
// Linux only, like the rest of the companion tool's process handling.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace gridkey::tool {

// Whether a TCP connection to 127.0.0.1:`port` is accepted.
bool port_answers(std::uint16_t port);

// Waits until the child `pid` itself listens on 127.0.0.1:`port`, ends, or
// `limit` passes; true when it listens.
bool wait_for_port(std::uint16_t port, pid_t pid, std::chrono::milliseconds limit);

// Starts `program` with `args` in `working_folder`, its standard output and
// error appended to `log_path`, with no signals blocked. Throws
// std::runtime_error when it cannot be started.
pid_t start_process(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_folder, const std::string& log_path);

// SIGTERM, then waits for it; returns its exit status (-1 if it was killed
// by a signal or could not be waited for).
int stop_process(pid_t pid);

// The folder that holds this executable.
std::string own_folder();

}  // namespace gridkey::tool
