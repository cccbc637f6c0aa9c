// How many descriptors (open files and sockets) the process may hold.
// Call at start-up, before other threads open files.
#pragma once

#include <cstddef>
#include <limits>

namespace gridkey::platform {

inline constexpr std::size_t kNoDescriptorLimit = std::numeric_limits<std::size_t>::max();

// Raises the soft limit to the hard one where the system has such limits,
// and returns the limit now in force (kNoDescriptorLimit where sockets are
// not counted against one).
std::size_t raise_descriptor_limit();

}  // namespace gridkey::platform
