// The requests to stop that end the service with exit status 0, one
// implementation per system. Linux: SIGINT and SIGTERM. Windows: Ctrl-C,
// Ctrl-Break and the closing of the console when one is attached; WM_CLOSE
// to the process's top-level windows (`taskkill` without /f); the end of the
// user's session (WM_QUERYENDSESSION, WM_ENDSESSION). A GUI-subsystem
// program has no console, so on Windows the service keeps a hidden
// top-level window of its own for the messages, apart from the tray's, which
// may be missing.
//
// Create once, on the main thread, before the loop runs. The first request
// stops `control` (io_context::stop, which is safe from any thread); a
// request that comes before the loop runs makes it return at once. Windows
// holds the process at the console's close and at the session's end until
// the caller has ended it: the caller must end the process soon after the
// loop returns. Throws std::system_error when no request can be received.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

namespace gridkey::platform {

struct StopRequests;  // defined by the OS-specific implementation
struct StopRequestsDeleter {
    void operator()(StopRequests* watch) const;
};
using StopRequestsHandle = std::unique_ptr<StopRequests, StopRequestsDeleter>;

StopRequestsHandle stop_on_request(boost::asio::io_context& control);

}  // namespace gridkey::platform
