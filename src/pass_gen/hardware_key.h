// The optional second factor of a sign-in: a key text kept for the account
// in a key file at the root of a removable drive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::pass_gen {

// Reads the folder profile `account_folder` + "/" + `folder` + "/profile.json".
// Returns "0" unless its `hardware_key` is the integer 1; otherwise the key
// of the first entry for this account (the third "/"-field of the account
// folder from the end) on the first drive that has one, or "fail".
// A `folder` with a ".." field, a backslash or a colon abandons before any
// file is read; so do unreadable files and malformed key files.
std::string hardware_key_lookup(std::string_view folder, std::string_view account_folder);

// The drive texts to search, in order (each followed directly by the key-file
// name), or nullopt when they cannot be listed. Called only when a key is
// required.
using DriveLister = std::function<std::optional<std::vector<std::string>>()>;

// The same lookup over the drives that `list_drives` names: the provisioning
// tool searches one folder it is given instead of the system's drives.
std::string hardware_key_lookup(std::string_view folder, std::string_view account_folder,
                                const DriveLister& list_drives);

}  // namespace gridkey::pass_gen
