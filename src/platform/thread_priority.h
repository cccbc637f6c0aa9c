// Scheduling priority of the calling thread, one implementation per system
// (thread_priority_linux.cpp, thread_priority_windows.cpp). Affects only the
// calling thread (on Linux also the threads it starts afterwards); a failure
// leaves the priority as it was and is not reported.
#pragma once

namespace gridkey::platform {

// Puts the calling thread below the normal priority (Linux: nice 10), so
// that on a machine with few cores the HTTP workers go first. A failure
// leaves the normal priority. Lowering is one-way for an unprivileged
// process: call it only on a thread of its own.
void lower_this_thread_priority();

}  // namespace gridkey::platform
