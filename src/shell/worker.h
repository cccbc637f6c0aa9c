// One HTTP worker: a thread with its own event loop and its own copies of the
// key material, serving the connections the listener hands it.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "shell/connection.h"

namespace gridkey::shell {

class Worker {
public:
    // `on_connection_closed` runs on this worker's thread. `read_budget`
    // must outlive the worker.
    Worker(std::string public_key_text, crypt::PkeyPtr service_key, RequestExecutor& executor,
           ReadBudget& read_budget, std::function<void()> on_connection_closed);
    ~Worker();  // stops the loop at once and joins the thread

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    boost::asio::io_context& event_loop() { return loop_; }

    // Takes over a socket accepted onto event_loop(); callable from any thread.
    void serve(boost::asio::ip::tcp::socket socket);

private:
    void run();

    boost::asio::io_context loop_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    WorkerContext context_;
    std::thread thread_;
};

}  // namespace gridkey::shell
