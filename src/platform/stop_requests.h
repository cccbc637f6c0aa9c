// Requests from outside to stop a console program: on Linux SIGINT (Ctrl-C)
// and SIGTERM; on Windows Ctrl-C, Ctrl-Break, closing the console window,
// log-off and shut-down, and stop_helper (platform/helper_process.h) from
// another gridkey program. Once caught they no longer end the process; the
// program asks for them where it can stop in good order.
//
// Call catch_stop_requests once, from the main thread, before any other
// thread starts (on Linux the signals are blocked, and threads inherit the
// mask they are started with). The other calls are safe from any thread
// after that; wait_for_stop_request from one thread at a time. Nothing here
// throws.
#pragma once

namespace gridkey::platform {

void catch_stop_requests();

// Whether a stop was requested; never waits. Stays true once it was.
bool stop_requested();

// Returns once a stop was requested (at once if one was).
void wait_for_stop_request();

}  // namespace gridkey::platform
