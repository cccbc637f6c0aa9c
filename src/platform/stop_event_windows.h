// The name of the event that asks a gridkey console program to stop, shared
// by stop_requests_windows.cpp (which waits on it) and
// helper_process_windows.cpp (which sets it). Pure; safe from any thread.
#pragma once

#include <string>

#include <windows.h>

namespace gridkey::platform {

// In the session's own namespace: only programs of the same logon session
// see it.
inline std::wstring stop_event_name(DWORD process_id) {
    return L"Local\\gridkey-stop-" + std::to_wstring(process_id);
}

}  // namespace gridkey::platform
