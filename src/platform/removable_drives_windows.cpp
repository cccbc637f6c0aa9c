#include "platform/removable_drives.h"

#include <windows.h>

namespace gridkey::platform {

// Asks the system directly: the command-line query tool is missing from
// current Windows installations.
std::optional<std::vector<std::string>> removable_drives() {
    const DWORD letters = ::GetLogicalDrives();
    if (letters == 0) return std::nullopt;
    std::vector<std::string> drives;
    for (int index = 0; index < 26; ++index) {
        if ((letters & (DWORD{1} << index)) == 0) continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + index), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_REMOVABLE) drives.push_back(std::string{static_cast<char>('A' + index), ':'});
    }
    return drives;
}

std::optional<std::vector<std::string>> parse_lsblk_drives(std::string_view) { return std::nullopt; }

}  // namespace gridkey::platform
