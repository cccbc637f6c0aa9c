#include "platform/descriptor_limit.h"

namespace gridkey::platform {

// Sockets are kernel handles on Windows; the C runtime's file limit does not
// count them.
std::size_t raise_descriptor_limit() { return kNoDescriptorLimit; }

}  // namespace gridkey::platform
