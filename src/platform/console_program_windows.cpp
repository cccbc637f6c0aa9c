#include "platform/console_program.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text_windows.h"

namespace gridkey::platform {
namespace {

// Puts the console's output code page back when the program ends, as the
// console is shared with the shell that started us.
struct ConsoleOutputPage {
    UINT saved = ::GetConsoleOutputCP();
    ConsoleOutputPage() {
        if (saved != 0) ::SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleOutputPage() {
        if (saved != 0) ::SetConsoleOutputCP(saved);
    }
};

}  // namespace

std::vector<std::string> console_arguments(int argc, char** argv) {
    static const ConsoleOutputPage utf8_output;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool standard_output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace gridkey::platform
