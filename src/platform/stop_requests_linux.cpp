#include "platform/stop_requests.h"

#include <atomic>
#include <csignal>
#include <ctime>

#include <pthread.h>

namespace gridkey::platform {
namespace {

std::atomic<bool> requested{false};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void catch_stop_requests() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stop_requested() {
    if (requested) return true;
    const sigset_t set = stop_signals();
    const timespec now{0, 0};
    if (sigtimedwait(&set, nullptr, &now) > 0) requested = true;
    return requested;
}

void wait_for_stop_request() {
    if (requested) return;
    const sigset_t set = stop_signals();
    int signal_number = 0;
    sigwait(&set, &signal_number);
    requested = true;
}

}  // namespace gridkey::platform
