/*
 * Callers append ticketed work under queue_mutex_ and wake the single request thread. That thread
 * takes calls from the front, runs each against the session outside the lock, then runs its reply
 * under reply_mutex_. Stopping is checked before each call is taken, so the destructor lets the
 * running call end but never starts another.
 */
#include "shell/request_executor.h"

#include <algorithm>

namespace gridkey::shell {

RequestExecutor::RequestExecutor(requests::Session session, std::size_t max_queued)
    : max_queued_(max_queued), session_(std::move(session)), thread_([this] { run(); }) {}

RequestExecutor::~RequestExecutor() {
    std::deque<Queued> dropped;
    {
        const std::lock_guard lock(queue_mutex_);
        stopping_ = true;
        // The queued work is moved out and destroyed when the destructor ends, after the join and
        // outside the lock.
        dropped.swap(queue_);
    }
    queue_changed_.notify_all();
    thread_.join();
}

std::optional<RequestExecutor::Ticket> RequestExecutor::try_submit(Work work) {
    Ticket ticket = 0;
    {
        const std::lock_guard lock(queue_mutex_);
        if (queue_.size() >= max_queued_ || stopping_) return std::nullopt;
        // Tickets start at 1 and increase by one per accepted call.
        ticket = next_ticket_++;
        queue_.push_back(Queued{ticket, std::move(work)});
    }
    queue_changed_.notify_one();
    return ticket;
}

bool RequestExecutor::withdraw(Ticket ticket) {
    Work withdrawn;  // destroyed after the lock is released
    const std::lock_guard lock(queue_mutex_);
    const auto found = std::find_if(queue_.begin(), queue_.end(), [ticket](const Queued& q) { return q.ticket == ticket; });
    if (found == queue_.end()) return false;
    withdrawn = std::move(found->work);
    queue_.erase(found);
    return true;
}

void RequestExecutor::close_replies() {
    const std::lock_guard lock(reply_mutex_);
    replies_closed_ = true;
}

std::size_t RequestExecutor::queued() const {
    const std::lock_guard lock(queue_mutex_);
    return queue_.size();
}

void RequestExecutor::run() {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(queue_mutex_);
            // Wakes for a stop even with work still queued. A withdrawn call is no longer in the
            // queue, so it is never taken.
            queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front().work);
            queue_.pop_front();
        }
        Reply reply = work(session_);
        work = nullptr;  // what the call held goes now, not when the next one arrives
        const std::lock_guard lock(reply_mutex_);
        // An empty Reply means the work has nothing to hand back, and it is skipped.
        if (reply && !replies_closed_) reply();
    }
}

}  // namespace gridkey::shell
