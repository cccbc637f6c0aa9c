// Accepts connections on its own thread and hands them to the workers in
// turn, pausing while every worker holds its maximum of open connections
// (further connections then wait in the listen backlog).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "shell/http_limits.h"
#include "shell/worker.h"

namespace gridkey::shell {

class Listener {
public:
    // `acceptor` is bound and listening, on `accept_loop`.
    Listener(boost::asio::io_context& accept_loop, boost::asio::ip::tcp::acceptor acceptor, std::size_t worker_count,
             std::size_t max_per_worker = kMaxConnectionsPerWorker);

    // Call once each worker exists, before start().
    void set_worker(std::size_t index, Worker& worker) { workers_[index] = &worker; }

    void start();

    // A connection of worker `index` has closed; callable from any thread.
    void connection_closed(std::size_t index);

private:
    void accept_next();
    std::optional<std::size_t> pick_worker();

    boost::asio::io_context& accept_loop_;
    // While paused no accept is pending; the loop must keep running anyway to
    // receive the wake-up.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_timer_;
    std::vector<Worker*> workers_;
    // Incremented only on the accept thread, decremented on the workers'.
    std::unique_ptr<std::atomic<std::size_t>[]> open_;
    const std::size_t max_per_worker_;
    std::size_t next_ = 0;
    bool accepting_ = false;
    std::atomic<bool> waiting_for_slot_{false};
};

}  // namespace gridkey::shell
