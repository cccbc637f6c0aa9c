/*
 * Lowers the calling thread to below-normal priority and ignores any failure.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace gridkey::platform {

void lower_this_thread_priority() { (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace gridkey::platform
