// A console window's stand-in, for the service under Wine.
//
// A program started with `wine` from a test has no console that anybody
// could press Ctrl-C in, and no user session that could end. This program is
// both: it starts PROGRAM on a console of its own, as a command prompt would,
// passes its standard handles on, and then takes commands from standard
// input, one per line:
//
//     ctrl-c        Ctrl-C on the console (every process on it but this one)
//     ctrl-break    Ctrl-Break on the console (Wine 8 refuses to send it)
//     end-session   the user's log-off: WM_QUERYENDSESSION and then
//                   WM_ENDSESSION to PROGRAM's top-level windows
//
// It exits with PROGRAM's exit status once PROGRAM has ended, and ends
// PROGRAM when it is ended itself (a job object), so that a killed test
// leaves nothing behind.
//
//     console_parent.exe PROGRAM
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE program = nullptr;
DWORD program_id = 0;

[[noreturn]] void exit_with_the_programs_status() {
    ::WaitForSingleObject(program, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(program, &status);
    ::ExitProcess(status);
}

DWORD WINAPI watch_the_program(void*) { exit_with_the_programs_status(); }

BOOL CALLBACK end_session_of(HWND window, LPARAM) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != program_id) return TRUE;
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    // The program may end while it handles this one: the send then fails.
    ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    return TRUE;
}

bool read_line(HANDLE input, std::string& line) {
    line.clear();
    char byte;
    DWORD got = 0;
    while (::ReadFile(input, &byte, 1, &got, nullptr) && got == 1) {
        if (byte == '\n') return true;
        if (byte != '\r') line += byte;
    }
    return !line.empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_parent.exe PROGRAM\n");
        return 2;
    }
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // Wine gives a program started from a pipe a console without events; a
    // new one has them. AllocConsole replaces the standard handles, which
    // stay the caller's.
    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "console_parent: AllocConsole failed (%lu)\n", ::GetLastError());
        return 2;
    }
    ::SetStdHandle(STD_INPUT_HANDLE, input);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    ::SetStdHandle(STD_ERROR_HANDLE, error);
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        std::fprintf(stderr, "console_parent: no job object (%lu)\n", ::GetLastError());
        return 2;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = error;
    std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &started)) {
        std::fprintf(stderr, "console_parent: cannot start the program (%lu)\n", ::GetLastError());
        return 2;
    }
    if (!::AssignProcessToJobObject(job, started.hProcess)) {
        std::fprintf(stderr, "console_parent: cannot hold the program in a job (%lu)\n", ::GetLastError());
        ::TerminateProcess(started.hProcess, 2);
        return 2;
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    program = started.hProcess;
    program_id = started.dwProcessId;
    if (!::CreateThread(nullptr, 0, watch_the_program, nullptr, 0, nullptr)) return 2;
    // The events are for the program; this one stays to report its status.
    // Set before the start, the program would inherit it and miss Ctrl-C.
    ::SetConsoleCtrlHandler(nullptr, TRUE);

    std::string command;
    while (read_line(input, command)) {
        if (command == "ctrl-c" || command == "ctrl-break") {
            const DWORD event = command == "ctrl-c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
            if (!::GenerateConsoleCtrlEvent(event, 0))
                std::fprintf(stderr, "console_parent: %s failed (%lu)\n", command.c_str(), ::GetLastError());
        } else if (command == "end-session") {
            ::EnumWindows(end_session_of, 0);
        } else {
            std::fprintf(stderr, "console_parent: unknown command %s\n", command.c_str());
        }
    }
    // Input closed: the program runs on until it ends.
    exit_with_the_programs_status();
}
