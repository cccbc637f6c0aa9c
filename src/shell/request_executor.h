// Runs /js_request work one call at a time on one dedicated thread, which
// alone owns the session state: that thread is what serialises the requests,
// and no HTTP worker ever waits for it.
//
// The queue is bounded, and a call whose client has gone can be withdrawn
// before it starts, which also frees what it holds. Every member function
// may be called from any thread; work and replies run on the request thread.
// Work must not throw: handle_js_request turns every failure into an
// abandoned request, and an exception escaping the thread ends the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "requests/session.h"
#include "shell/http_limits.h"

namespace gridkey::shell {

class RequestExecutor {
public:
    // Hands a result back to whoever submitted the work, typically by posting
    // to their event loop.
    using Reply = std::function<void()>;
    using Work = std::function<Reply(requests::Session&)>;
    using Ticket = std::uint64_t;

    // Starts the thread; `session` is only touched from it from now on.
    explicit RequestExecutor(requests::Session session, std::size_t max_queued = kMaxQueuedRequests);
    // Lets the call in progress finish, drops queued ones, joins the thread.
    ~RequestExecutor();

    RequestExecutor(const RequestExecutor&) = delete;
    RequestExecutor& operator=(const RequestExecutor&) = delete;

    // Queues `work` behind the calls already waiting, unless `max_queued` of
    // them wait already (nullopt then). The call in progress does not count.
    std::optional<Ticket> try_submit(Work work);

    // Removes a call that has not started and destroys it. False when it has
    // started or ended (or was never queued).
    bool withdraw(Ticket ticket);

    // From now on replies are dropped rather than run. Call before the event
    // loops that replies post to go away; it does not wait for the call in
    // progress.
    void close_replies();

    // Calls waiting to start.
    std::size_t queued() const;

private:
    struct Queued {
        Ticket ticket;
        Work work;
    };

    void run();

    const std::size_t max_queued_;
    requests::Session session_;

    mutable std::mutex queue_mutex_;  // guards queue_, next_ticket_, stopping_
    std::condition_variable queue_changed_;
    std::deque<Queued> queue_;
    Ticket next_ticket_ = 1;
    bool stopping_ = false;

    std::mutex reply_mutex_;  // held while a reply runs, so close_replies() waits it out
    bool replies_closed_ = false;

    std::thread thread_;
};

}  // namespace gridkey::shell
