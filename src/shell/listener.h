// Accepts connections on its own thread and hands them to the workers in
// turn, pausing while the whole service holds its maximum of open
// connections (further connections then wait in the listen backlog).
//
// The listening socket and every accepted one are made so that no child
// process inherits them. start() and the accept loop run on the accept
// thread; connection_closed() may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "shell/worker.h"

namespace gridkey::shell {

// Opens, binds and listens on `endpoint` with `backlog`, the address claimed
// as platform::claim_listening_address says; the socket is not inherited by
// child processes. False with `ec` set on failure.
bool open_listening_socket(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp::endpoint& endpoint,
                           int backlog, boost::system::error_code& ec);

class Listener {
public:
    // `acceptor` is listening, on `accept_loop`. At most `max_open`
    // connections are open at a time.
    Listener(boost::asio::io_context& accept_loop, boost::asio::ip::tcp::acceptor acceptor, std::size_t worker_count,
             std::size_t max_open);

    // Call once each worker exists, before start().
    void set_worker(std::size_t index, Worker& worker) { workers_[index] = &worker; }

    void start();

    // One accepted connection has closed.
    void connection_closed();

    // Closes the listening socket on the accept thread; the accept loop then
    // runs out of work and returns once the cancelled accept has been seen.
    // Callable from any thread.
    void stop();

private:
    void accept_next();
    void on_acceptable(const boost::system::error_code& ec);
    void on_accepted(const boost::system::error_code& ec, Worker& worker, boost::asio::ip::tcp::socket socket);
    void retry_later();

    boost::asio::io_context& accept_loop_;
    // While paused no wait is pending; the loop must keep running anyway to
    // receive the wake-up.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_timer_;
    std::vector<Worker*> workers_;
    const std::size_t max_open_;
    // Incremented only on the accept thread, decremented on the workers'.
    std::atomic<std::size_t> open_{0};
    std::atomic<bool> waiting_for_slot_{false};
    std::size_t next_ = 0;
    bool accepting_ = false;
};

}  // namespace gridkey::shell
