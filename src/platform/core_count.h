// How many HTTP workers to run: one per physical processor core.
// Callable from any thread; never fails (falls back as described).
#pragma once

#include <cstddef>
#include <string>

namespace gridkey::platform {

// Physical cores of the processors online; the logical processor count when
// they cannot be told apart. Never less than 1.
std::size_t physical_core_count();

// Linux, exposed for tests: distinct (package, core) pairs of the online
// processors under a sysfs cpu folder (normally /sys/devices/system/cpu),
// falling back as above.
std::size_t physical_core_count_in(const std::string& cpu_root);

}  // namespace gridkey::platform
