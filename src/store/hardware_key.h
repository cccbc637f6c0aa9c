// The optional second factor of a sign-in: a key text kept for the account
// in a key file at the root of a removable drive. The folder profile named
// by the sign-in says whether one is required.
//
// Blocking: reads files and, when a key is required, asks the system for its
// removable drives. Safe from any thread. Bad input and unreadable or
// malformed files abandon the request (common/abandoned.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::store {

struct HardwareKey {
    enum class Kind {
        not_required,  // the folder profile asks for none
        missing,       // required, and no drive holds one for the account
        found,
    };
    Kind kind = Kind::not_required;
    std::string text;  // the key text when found
};

// The drive texts to search, in order (each followed directly by the key-file
// name), or nullopt when they cannot be listed. Called only when a key is
// required.
using DriveLister = std::function<std::optional<std::vector<std::string>>()>;

// Reads the folder profile `account_folder` + "/" + `folder` + "/profile.json".
// A key is required when its `hardware_key` is the integer 1; the key is then
// that of the first entry for this account (the third "/"-field of the
// account folder from the end) on the first drive that has one. A key text
// of "0" counts as no key required and one of "fail" as a missing key: those
// two texts cannot serve as keys.
//
// A `folder` with a ".." field, a backslash, a colon or a NUL abandons before
// any file is read.
HardwareKey look_up_hardware_key(std::string_view folder, std::string_view account_folder,
                                 const DriveLister& list_drives);

// The same over the system's removable drives.
HardwareKey look_up_hardware_key(std::string_view folder, std::string_view account_folder);

}  // namespace gridkey::store
