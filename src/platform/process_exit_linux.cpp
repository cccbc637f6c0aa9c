/*
 * Flushes standard error by hand, since quick_exit need not flush streams.
 */
#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace gridkey::platform {

void end_process_at_once(int status) {
    std::fflush(stderr);
    std::quick_exit(status);
}

}  // namespace gridkey::platform
