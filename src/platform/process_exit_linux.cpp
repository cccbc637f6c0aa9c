#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace gridkey::platform {

void end_process_at_once(int status) {
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace gridkey::platform
