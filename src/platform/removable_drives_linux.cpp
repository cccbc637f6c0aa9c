#include "platform/removable_drives.h"

#include "common/json.h"
#include "platform/child_process.h"

namespace gridkey::platform {
namespace {

bool is_removable(const Json& rm) { return (rm.is_boolean() && rm.get<bool>()) || (rm.is_string() && rm == "1"); }

}  // namespace

std::optional<std::vector<std::string>> parse_lsblk_drives(std::string_view lsblk_output) {
    Json listing;
    if (!try_parse_json(lsblk_output, listing)) return std::nullopt;
    const Json& devices = member(listing, "blockdevices");
    if (!devices.is_array()) return std::nullopt;
    std::vector<std::string> drives;
    for (const Json& device : devices) {
        const Json& mount_point = member(device, "mountpoint");
        if (!is_removable(member(device, "rm")) || !mount_point.is_string()) continue;
        const auto& path = mount_point.get_ref<const std::string&>();
        if (!path.empty()) drives.push_back(path + "/");
    }
    return drives;
}

std::optional<std::vector<std::string>> removable_drives() {
    const auto output = capture_output("lsblk", {"--json", "--list", "--output", "RM,MOUNTPOINT"});
    if (!output) return std::nullopt;
    return parse_lsblk_drives(*output);
}

}  // namespace gridkey::platform
