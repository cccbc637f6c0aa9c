/*
 * Raises the open-file soft limit to the hard limit, returning the soft limit actually in force.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace gridkey::platform {

std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;  // the usual default soft limit
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If setrlimit refuses, the old limit stays and is the one reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? kNoDescriptorLimit : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace gridkey::platform
