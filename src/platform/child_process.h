// Running a program and capturing what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gridkey::platform {

// Starts `program` (looked up through PATH, no shell) with `arguments`,
// waits for it to exit and returns its standard output. nullopt when it
// cannot be started or its output cannot be collected. The exit status and
// standard error are not looked at.
std::optional<std::string> capture_output(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace gridkey::platform
