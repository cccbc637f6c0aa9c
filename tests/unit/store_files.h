// What the store tool's tests look at on disk: every file of a storage root,
// to show that a refused or undone change left it as it was, and the step of
// a change at which the profile is about to be replaced.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"

namespace gridkey::testing {

// Every file under `folder` with its content.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().string()] = platform::read_text_file(entry.path().string(), "file");
    }
    return files;
}

// The fault this guards against: the site list replaced, then the profile
// that belongs to it not, so that the list never opened again.
inline bool is_profile_replacement(const std::string& step) {
    return step.starts_with("replace ") && step.ends_with("/profile.json");
}

}  // namespace gridkey::testing
