#include "platform/terminal.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <windows.h>

namespace gridkey::platform {
namespace {

// Read by the console control handler, which runs on a thread of its own.
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

// Ends the process itself rather than leaving it to the default handler,
// whose exit status differs (Wine's reports 0, as if the command had
// succeeded); STATUS_CONTROL_C_EXIT is what Windows gives for Ctrl-C.
BOOL WINAPI restore_console_and_end(DWORD) {
    ::SetConsoleMode(console_input, saved_mode);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                          nullptr);
    return result;
}

// Echo off for its lifetime; everything is put back by the destructor.
class QuietConsole {
public:
    QuietConsole() {
        console_input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (!::GetConsoleMode(console_input, &saved_mode)) fail("cannot read the console's mode");
        ::SetConsoleCtrlHandler(restore_console_and_end, TRUE);
        if (!::SetConsoleMode(console_input, (saved_mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT)) {
            ::SetConsoleCtrlHandler(restore_console_and_end, FALSE);
            fail("cannot turn the console's echo off");
        }
    }
    ~QuietConsole() {
        ::SetConsoleMode(console_input, saved_mode);
        ::SetConsoleCtrlHandler(restore_console_and_end, FALSE);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

}  // namespace

bool standard_input_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> read_unechoed_line(const std::string& prompt, std::size_t max_length) {
    const QuietConsole quiet;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::wstring line;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!::ReadConsoleW(console_input, &c, 1, &read, nullptr)) fail("cannot read from the console");
        if (read == 0) {
            ended = true;
            break;
        }
        if (c == L'\n') break;
        if (c == L'\r') continue;
        if (line.size() == max_length) throw std::length_error("the line typed is too long");
        line.push_back(c);
    }
    std::fputs("\n", stderr);
    if (ended && line.empty()) return std::nullopt;
    return utf8(line);
}

}  // namespace gridkey::platform
