/*
 * Counts physical cores from sysfs by collecting the distinct (package, core) pairs of online
 * processors, so hyperthread siblings count once; a missing topology file or an empty result falls
 * back to the logical count.
 */
#include "platform/core_count.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

namespace gridkey::platform {
namespace {

bool read_number(const std::filesystem::path& file, long& out) {
    std::ifstream in(file);
    return static_cast<bool>(in >> out);
}

// Accepts "cpu" followed only by digits, so "cpu12" counts while "cpu", "cpufreq" and "cpuidle" do
// not.
bool is_cpu_folder(const std::string& name) {
    if (name.size() <= 3 || !name.starts_with("cpu")) return false;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

std::size_t logical_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace

std::size_t physical_core_count_in(const std::string& cpu_root) {
    std::set<std::pair<long, long>> cores;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(cpu_root, ec)) {
        if (!is_cpu_folder(entry.path().filename().string())) continue;
        long online = 1;  // cpu0 often has no "online" file
        // A readable online file holding 0 skips the processor; a missing or unreadable one leaves
        // it counted.
        if (read_number(entry.path() / "online", online) && online == 0) continue;
        long package = 0;
        long core = 0;
        if (!read_number(entry.path() / "topology" / "physical_package_id", package) ||
            !read_number(entry.path() / "topology" / "core_id", core)) {
            return logical_count();
        }
        // Example: eight logical processors on one package, two threads per core, give the pairs
        // (0,0) to (0,3), so the count is 4.
        cores.emplace(package, core);
    }
    return cores.empty() ? logical_count() : cores.size();
}

std::size_t physical_core_count() { return physical_core_count_in("/sys/devices/system/cpu"); }

}  // namespace gridkey::platform
