#include "platform/process_exit.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace gridkey::platform {

void end_process_at_once(int status) {
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    // Not reached; TerminateProcess on the current process does not return.
    std::_Exit(status);
}

}  // namespace gridkey::platform
