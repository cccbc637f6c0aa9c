/*
 * Windows side of the launcher: the local application data folder, the icon beside the launcher,
 * starting the service with CreateProcessW and, when that needs elevation, through the shell, and
 * message boxes for the person. System error codes become UTF-8 text for the returned messages.
 */
#include "platform/session_start.h"

#include <cstdio>
#include <stdexcept>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/helper_process.h"
#include "platform/wide_text_windows.h"

namespace gridkey::platform {
namespace {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers do not name.
constexpr DWORD kElevationRequired = 740;

std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
    return utf8_from_wide(wide);
}

}  // namespace

std::string per_user_state_folder() {
    wchar_t* path = nullptr;
    // KF_FLAG_CREATE makes the folder when it is missing; path is freed on failure too.
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
    if (FAILED(result)) {
        ::CoTaskMemFree(path);
        throw std::runtime_error("Windows names no local application data folder");
    }
    std::string folder = utf8_from_wide(path);
    ::CoTaskMemFree(path);
    return folder;
}

std::string installed_icon_file() { return own_folder() + "\\icon.ico"; }

std::string start_service_in(const std::string& service, const std::string& working_folder) {
    const std::wstring file = wide_text(service);
    const std::wstring folder = wide_text(working_folder);
    // Started by the logon task this launcher already has the rights the
    // service's manifest asks for, and CreateProcess starts it as it is.
    std::wstring command_line = L"\"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(file.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                         &startup, &started)) {
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        return "";
    }
    const DWORD create_error = ::GetLastError();
    if (create_error != kElevationRequired) return "cannot start " + service + ": " + system_message(create_error);

    // Without those rights (a Start-menu entry) only the shell can start it:
    // it shows the elevation prompt.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    // NOASYNC makes the call finish the start before it returns; NO_UI keeps errors out of
    // dialogs, so they come back as text.
    start.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpFile = file.c_str();
    start.lpDirectory = folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&start)) return "";
    const DWORD error = ::GetLastError();
    if (error == ERROR_CANCELLED) return "";
    return "cannot start " + service + ": " + system_message(error);
}

void tell_person(const std::string& message, Notice kind) {
    std::fprintf(stderr, "gridkey: %s\n", message.c_str());
    // The box blocks until the person closes it.
    const UINT icon = kind == Notice::problem ? MB_ICONWARNING : MB_ICONINFORMATION;
    ::MessageBoxW(nullptr, wide_text(message).c_str(), L"gridkey", MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace gridkey::platform
