// How many HTTP workers to run: one per physical processor core.
#pragma once

#include <cstddef>
#include <string>

namespace gridkey::shell {

// Distinct (package, core) pairs under `cpu_root` (normally
// /sys/devices/system/cpu); the logical processor count when they cannot
// be read. Never less than 1.
std::size_t physical_core_count(const std::string& cpu_root = "/sys/devices/system/cpu");

}  // namespace gridkey::shell
