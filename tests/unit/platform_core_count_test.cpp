/*
 * Builds a fake per-processor topology tree in a temporary folder and checks that
 * physical_core_count_in counts distinct package and core pairs among online processors. It falls
 * back to the logical processor count when a topology file is missing, no processor is found or
 * the folder does not exist.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core_count.h"
#include "temp_folder.h"

namespace gridkey::platform {
namespace {

struct Cpu {
    std::string name;
    std::string package;
    std::string core;
    std::string online = {};  // empty: no "online" file
};

std::size_t count_for(const std::vector<Cpu>& cpus) {
    testing::TempFolder root;
    for (const auto& cpu : cpus) {
        // An empty field leaves its file unwritten, standing for topology that cannot be read.
        if (!cpu.package.empty()) root.write(cpu.name + "/topology/physical_package_id", cpu.package + "\n");
        if (!cpu.core.empty()) root.write(cpu.name + "/topology/core_id", cpu.core + "\n");
        if (!cpu.online.empty()) root.write(cpu.name + "/online", cpu.online + "\n");
    }
    root.write("cpufreq/topology/core_id", "99\n");  // not a processor folder
    return physical_core_count_in(root.path());
}

TEST(CoreCount, CountsDistinctCoresOfOnlineProcessors) {
    // hardware_concurrency may report 0, so the expected fallback is taken as at least 1.
    const std::size_t logical = std::max(1u, std::thread::hardware_concurrency());
    const struct {
        const char* what;
        std::vector<Cpu> cpus;
        std::size_t expected;
    } cases[] = {
        {"two siblings per core", {{"cpu0", "0", "0"}, {"cpu1", "0", "1"}, {"cpu2", "0", "0"}, {"cpu3", "0", "1"}}, 2},
        {"same core id in two packages", {{"cpu0", "0", "0"}, {"cpu1", "1", "0"}}, 2},
        {"offline processor left out", {{"cpu0", "0", "0"}, {"cpu1", "0", "1", "0"}, {"cpu2", "0", "2", "1"}}, 2},
        {"unreadable topology", {{"cpu0", "0", "0"}, {"cpu1", "0", ""}}, logical},
        {"no processors", {}, logical},
    };
    // In the offline case cpu1 has online 0 and is left out, while cpu0, with no online file,
    // still counts. Cores 0 and 2 then give 2.
    for (const auto& c : cases) EXPECT_EQ(count_for(c.cpus), c.expected) << c.what;
    EXPECT_EQ(physical_core_count_in("/nonexistent/cpu"), logical);
}

}  // namespace
}  // namespace gridkey::platform
