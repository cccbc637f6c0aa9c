#include "platform/stop_requests.h"

#include <string>

#include <windows.h>

#include "platform/stop_event_windows.h"

namespace gridkey::platform {
namespace {

// Manual-reset, so that it stays set; created once, before any thread.
HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
    ::SetEvent(stop_event);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // Close, log-off and shut-down end the process as soon as this returns:
    // hold it here while the main thread stops in order and exits (Windows
    // allows a few seconds for that).
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void catch_stop_requests() {
    if (stop_event) return;
    // Named after this process, so that stop_helper in another gridkey
    // program can set it too.
    stop_event = ::CreateEventW(nullptr, TRUE, FALSE, stop_event_name(::GetCurrentProcessId()).c_str());
    if (!stop_event) stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() { return stop_event && ::WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

void wait_for_stop_request() {
    if (stop_event) ::WaitForSingleObject(stop_event, INFINITE);
}

}  // namespace gridkey::platform
