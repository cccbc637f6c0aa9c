// The parser of what `lsblk --json --list --output RM,MOUNTPOINT` prints.
// Every drive it returns is a non-empty mount point followed by "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/removable_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    if (const auto drives = gridkey::platform::parse_lsblk_drives(output)) {
        for (const auto& drive : *drives)
            if (drive.size() < 2 || drive.back() != '/') std::abort();
    }
    return 0;
}
