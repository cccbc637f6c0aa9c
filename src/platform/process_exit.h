// Ending the whole process at once, from any thread: no destructor, no
// handler registered with atexit and no library's clean-up runs, and threads
// still at work are cut off. Standard error is flushed first. On Linux the
// handlers registered with std::at_quick_exit run (the tray's icon files).
//
// On Windows the C runtime's _exit goes through ExitProcess, which first
// stops the other threads wherever they are and then tells every loaded
// library that the process detaches: a library that then waits for a lock
// such a thread held never returns. TerminateProcess skips that step.
#pragma once

namespace gridkey::platform {

[[noreturn]] void end_process_at_once(int status);

}  // namespace gridkey::platform
