#include "platform/removable_drives.h"

#include <cstdio>

#include "common/json.h"
#include "platform/child_process.h"

namespace gridkey::platform {
namespace {

// lsblk answers in milliseconds; one that takes longer is stuck on a device,
// and every request waits behind the sign-in that asked.
constexpr std::chrono::seconds kDriveQueryLimit{5};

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
    const CapturedOutput lsblk =
        capture_output("lsblk", {"--json", "--list", "--output", "RM,MOUNTPOINT"}, kDriveQueryLimit);
    switch (lsblk.outcome) {
        case CaptureOutcome::finished:
            return parse_lsblk_drives(lsblk.output);
        case CaptureOutcome::timed_out:
            // A drive that cannot be listed in time cannot be read either:
            // the sign-in goes on as if none were plugged in.
            std::fprintf(stderr, "removable drives: lsblk did not answer within %lld s; no drive is searched\n",
                         static_cast<long long>(kDriveQueryLimit.count()));
            return std::vector<std::string>{};
        case CaptureOutcome::not_started:
        case CaptureOutcome::failed:
            break;
    }
    return std::nullopt;
}

}  // namespace gridkey::platform
