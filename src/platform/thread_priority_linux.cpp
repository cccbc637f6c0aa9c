#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gridkey::platform {

void lower_this_thread_priority() {
    constexpr int kBelowNormal = 10;
    // Per thread on Linux: the thread ID stands for the process here.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBelowNormal);
}

}  // namespace gridkey::platform
