#include "platform/thread_exit.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace gridkey::platform {
namespace {

struct Release {
    void (*release)(void*);
    void* object;
};
using Releases = std::vector<Release>;

DWORD slot = FLS_OUT_OF_INDEXES;
std::once_flag slot_made;

void NTAPI run_releases(void* data) {
    auto* releases = static_cast<Releases*>(data);
    if (releases == nullptr) return;
    for (auto it = releases->rbegin(); it != releases->rend(); ++it) it->release(it->object);
    delete releases;
}

}  // namespace

void at_thread_exit(void (*release)(void*), void* object) {
    std::call_once(slot_made, [] { slot = ::FlsAlloc(run_releases); });
    // Without a slot the object stays until the process ends: a leak, not a
    // use of freed memory.
    if (slot == FLS_OUT_OF_INDEXES) return;
    auto* releases = static_cast<Releases*>(::FlsGetValue(slot));
    if (releases == nullptr) {
        releases = new Releases;
        ::FlsSetValue(slot, releases);
    }
    releases->push_back({release, object});
}

}  // namespace gridkey::platform
