// Ending the whole process at once, from any thread: no destructor, no
// handler registered with atexit and no library's clean-up runs, and threads
// still at work are cut off. Standard error is flushed first.
//
// On Windows the C runtime's _exit goes through ExitProcess, which tells
// every loaded library that the process detaches after the other threads
// have been stopped wherever they were; under Wine that has been seen to
// hang for good. TerminateProcess ends the process without that step.
#pragma once

namespace gridkey::platform {

[[noreturn]] void end_process_at_once(int status);

}  // namespace gridkey::platform
