// Clean-up of per-thread objects when their thread ends.
//
// A `thread_local` object with a destructor is not safe on Windows with
// mingw-w64: its destructor can run after the runtime has already freed the
// thread's storage, and then works on freed memory. So a per-thread object
// is kept in a plain `thread_local` pointer and its release registered here;
// Windows runs it from a fiber-local-storage callback, which does not depend
// on that storage.
//
// Affects only the calling thread. Releases run in the reverse order of
// registration when the thread ends; those of a thread cut off by the end of
// the process do not run. Throws nothing but std::bad_alloc.
#pragma once

namespace gridkey::platform {

void at_thread_exit(void (*release)(void*), void* object);

}  // namespace gridkey::platform
