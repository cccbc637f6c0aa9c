// Runs /js_request work one call at a time on one dedicated thread, which
// alone owns the session state: that thread is what serialises the requests,
// and no HTTP worker ever waits for it.
#pragma once

#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "requests/session.h"

namespace gridkey::shell {

class RequestExecutor {
public:
    // Starts the thread; `session` is only touched from it from now on.
    explicit RequestExecutor(requests::Session session);
    // Lets the call in progress finish, drops queued ones, joins the thread.
    ~RequestExecutor();

    RequestExecutor(const RequestExecutor&) = delete;
    RequestExecutor& operator=(const RequestExecutor&) = delete;

    // Queues `work(session)`; callable from any thread. Calls run in the order
    // queued. `work` hands its result back to its caller itself (by posting to
    // the caller's executor); an exception escaping it is written to standard
    // error and the thread goes on.
    template <class Work>
    void submit(Work work) {
        boost::asio::post(context_, [this, work = std::move(work)]() mutable { work(session_); });
    }

private:
    void run();

    requests::Session session_;
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    std::thread thread_;
};

}  // namespace gridkey::shell
