/*
 * Keeps each thread's registered releases in a thread_local object whose destructor runs them,
 * newest first, when the thread ends.
 */
#include "platform/thread_exit.h"

#include <vector>

namespace gridkey::platform {
namespace {

struct Release {
    void (*release)(void*);
    void* object;
};

struct Releases {
    std::vector<Release> pending;
    ~Releases() {
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) it->release(it->object);
    }
};

}  // namespace

void at_thread_exit(void (*release)(void*), void* object) {
    // Built on the thread's first call.
    thread_local Releases releases;
    releases.pending.push_back({release, object});
}

}  // namespace gridkey::platform
