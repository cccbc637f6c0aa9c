/*
 * Linux side of stop requests. Console programs block SIGINT and SIGTERM and later collect them
 * with sigtimedwait or sigwait, recording the result in an atomic flag. The service instead lets
 * an Asio signal_set on its control loop stop that loop.
 */
#include "platform/stop_requests.h"

#include <atomic>
#include <csignal>
#include <ctime>

#include <boost/asio/signal_set.hpp>
#include <pthread.h>

namespace gridkey::platform {
namespace {

// Once set it stays true: a consumed signal cannot be waited for again.
std::atomic<bool> requested{false};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// --- console programs ------------------------------------------------------

void catch_stop_requests() {
    const sigset_t set = stop_signals();
    // Blocking rather than handling stops the default action from ending the process and leaves
    // the signal pending for sigtimedwait or sigwait.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stop_requested() {
    if (requested) return true;
    const sigset_t set = stop_signals();
    // A zero timeout makes sigtimedwait a poll: it takes one pending signal or returns -1 at once.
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

// --- the service -------------------------------------------------------------

struct StopRequests {
    explicit StopRequests(boost::asio::io_context& control) : signals(control, SIGINT, SIGTERM) {}
    boost::asio::signal_set signals;
};

void StopRequestsDeleter::operator()(StopRequests* watch) const { delete watch; }

StopRequestsHandle stop_on_request(boost::asio::io_context& control) {
    StopRequestsHandle watch{new StopRequests(control)};
    watch->signals.async_wait([&control](const boost::system::error_code& ec, int) {
        // operation_aborted means the signal_set was cancelled or destroyed, not that a stop was
        // requested.
        if (ec != boost::asio::error::operation_aborted) control.stop();
    });
    return watch;
}

}  // namespace gridkey::platform
