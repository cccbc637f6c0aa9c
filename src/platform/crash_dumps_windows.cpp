#include "platform/crash_dumps.h"

#include <windows.h>

namespace gridkey::platform {

void keep_out_of_crash_dumps() {
    // Looked up by name: the cross toolchain's import library lacks it.
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    constexpr DWORD kNoHeapInReports = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto set_flags = reinterpret_cast<SetFlags>(reinterpret_cast<void*>(::GetProcAddress(kernel, "WerSetFlags")));
    if (set_flags != nullptr) (void)set_flags(kNoHeapInReports);
}

}  // namespace gridkey::platform
