// The removable drives the system knows of, as drive texts to which the
// key-file name is appended directly: "<mount point>/" on Linux, "E:" on
// Windows. Safe from any thread; failures are results, nothing is thrown
// but std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::platform {

// In the order the system lists them. nullopt when the system cannot be
// asked (the query program cannot be started, or its answer is unreadable).
// On Linux the query (`lsblk`, looked up in the absolute directories of
// PATH) may take at most 5 s; past that it is killed and the answer is an
// empty list, as when no drive is plugged in.
std::optional<std::vector<std::string>> removable_drives();

// Linux: the drives in the output of `lsblk --json --list --output
// RM,MOUNTPOINT`: entries whose rm is true or "1" and whose mountpoint is a
// non-empty string. nullopt when the text is not such output.
std::optional<std::vector<std::string>> parse_lsblk_drives(std::string_view lsblk_output);

}  // namespace gridkey::platform
