// Requests from outside to stop a program, one implementation per system.
// Linux: SIGINT (Ctrl-C) and SIGTERM. Windows: Ctrl-C, Ctrl-Break and the
// closing of the console when one is attached; for the tool also log-off,
// shut-down and stop_helper (platform/helper_process.h) from another gridkey
// program; for the service also WM_CLOSE to its top-level windows
// (`taskkill` without /f) and the end of the user's session
// (WM_QUERYENDSESSION, WM_ENDSESSION). A GUI-subsystem program has no
// console of its own: the service joins the console it was started from, if
// any, and keeps a hidden top-level window of its own for the messages,
// apart from the tray's, which may be missing.
//
// A program uses one of the two forms below, never both.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

namespace gridkey::platform {

// --- console programs (the tool): caught, then asked for -----------------
//
// Once caught, the requests no longer end the process; the program asks for
// them where it can stop in good order. Call catch_stop_requests once, from
// the main thread, before any other thread starts (on Linux the signals are
// blocked, and threads inherit the mask they are started with). The other
// calls are safe from any thread after that; wait_for_stop_request from one
// thread at a time. Nothing here throws.

void catch_stop_requests();

// Whether a stop was requested; never waits. Stays true once it was.
bool stop_requested();

// Returns once a stop was requested (at once if one was).
void wait_for_stop_request();

// --- the service: a request stops its control loop ------------------------
//
// Create once, on the main thread, before the loop runs. The first request
// stops `control` (io_context::stop, which is safe from any thread); a
// request that comes before the loop runs makes it return at once. Windows
// holds the process at the console's close and at the session's end until
// the caller has ended it: the caller must end the process soon after the
// loop returns. Throws std::system_error when no request can be received.

struct StopRequests;  // defined by the OS-specific implementation
struct StopRequestsDeleter {
    void operator()(StopRequests* watch) const;
};
using StopRequestsHandle = std::unique_ptr<StopRequests, StopRequestsDeleter>;

StopRequestsHandle stop_on_request(boost::asio::io_context& control);

}  // namespace gridkey::platform
