#include "platform/stop_requests.h"

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/stop_event_windows.h"

namespace gridkey::platform {

// --- console programs ------------------------------------------------------

namespace {

// Manual-reset, so that it stays set; created once, before any thread.
HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event_caught(DWORD type) {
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
    ::SetConsoleCtrlHandler(on_console_event_caught, TRUE);
}

bool stop_requested() { return stop_event && ::WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

void wait_for_stop_request() {
    if (stop_event) ::WaitForSingleObject(stop_event, INFINITE);
}


// --- the service -------------------------------------------------------------

namespace {

constexpr wchar_t window_class[] = L"gridkey.service";

std::mutex control_mutex;
boost::asio::io_context* control_loop = nullptr;  // guarded by control_mutex; set while a watch exists

// False when no watch exists any more, so nothing will end the process.
bool request_stop() {
    std::lock_guard lock(control_mutex);
    if (!control_loop) return false;
    control_loop->stop();
    return true;
}

// At the console's close and at the session's end Windows ends the process
// as soon as the handler returns, with a status of its own choosing. Holding
// the handler lets the main thread end it first, with status 0.
[[noreturn]] void hold_until_exit() {
    for (;;) ::Sleep(INFINITE);
}

BOOL WINAPI on_console_event_for_loop(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return request_stop() ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
        if (!request_stop()) return FALSE;
        hold_until_exit();
    default:
        return FALSE;
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        // The window stays: the process ends as a whole.
        request_stop();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wparam && request_stop()) hold_until_exit();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void report(const char* why) {
    std::fprintf(stderr, "stop requests: %s\n", why);
    std::fflush(stderr);
}

// Creates the hidden window and runs its message loop; `ready` learns
// whether the window exists.
void run_window(std::promise<bool> ready) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_type{};
    window_type.cbSize = sizeof window_type;
    window_type.lpfnWndProc = window_procedure;
    window_type.hInstance = instance;
    window_type.lpszClassName = window_class;
    if (!::RegisterClassExW(&window_type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ready.set_value(false);
        return;
    }
    // Top-level, never shown: a message-only window would get neither
    // WM_CLOSE from taskkill nor the session's end.
    const HWND window = ::CreateWindowExW(0, window_class, L"gridkey-service", WS_OVERLAPPED, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                          nullptr);
    ready.set_value(window != nullptr);
    if (!window) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

struct StopRequests {};

void StopRequestsDeleter::operator()(StopRequests* watch) const {
    {
        std::lock_guard lock(control_mutex);
        control_loop = nullptr;
    }
    ::SetConsoleCtrlHandler(on_console_event_for_loop, FALSE);
    // The window and its thread stay until the process ends: they only ever
    // touch control_loop, which is cleared above.
    delete watch;
}

StopRequestsHandle stop_on_request(boost::asio::io_context& control) {
    // A GUI-subsystem program gets no console. Started from one (a command
    // prompt), the service joins it, so that Ctrl-C, Ctrl-Break and closing
    // it stop the service as they stop a console program; started from the
    // desktop it has none to join, and this fails harmlessly.
    ::AttachConsole(ATTACH_PARENT_PROCESS);
    StopRequestsHandle watch{new StopRequests};
    {
        std::lock_guard lock(control_mutex);
        control_loop = &control;
    }
    if (!::SetConsoleCtrlHandler(on_console_event_for_loop, TRUE))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "SetConsoleCtrlHandler");

    // Without the window the service still serves and still stops on the
    // console's events; only the window messages go unseen.
    std::promise<bool> ready;
    std::future<bool> created = ready.get_future();
    try {
        std::thread(run_window, std::move(ready)).detach();
    } catch (const std::system_error&) {
        report("cannot start the window thread; WM_CLOSE and the session's end are not seen");
        return watch;
    }
    if (!created.get()) report("cannot create the hidden window; WM_CLOSE and the session's end are not seen");
    return watch;
}

}  // namespace gridkey::platform
