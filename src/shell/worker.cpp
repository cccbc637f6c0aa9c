/*
 * Each worker runs its own single-threaded loop, kept open by a work guard while it has no
 * connection. serve() moves accepted sockets onto that loop by posting them.
 */
#include "shell/worker.h"

#include <cstdio>

#include <boost/asio/post.hpp>

namespace gridkey::shell {

Worker::Worker(std::string public_key_text, crypt::PkeyPtr service_key, RequestExecutor& executor,
               ReadBudget& read_budget, std::function<void()> on_connection_closed)
    : keep_running_(loop_.get_executor()),
      context_{std::move(public_key_text), std::move(service_key), executor, read_budget,
               std::move(on_connection_closed)},
      thread_([this] { run(); }) {}

Worker::~Worker() {
    loop_.stop();
    thread_.join();
}

void Worker::serve(boost::asio::ip::tcp::socket socket) {
    boost::asio::post(loop_, [this, socket = std::move(socket)]() mutable {
        serve_connection(std::move(socket), context_);
    });
}

void Worker::run() {
    // A failure inside one connection's handler must not end the worker.
    for (;;) {
        try {
            // An exception thrown out of a handler leaves run() and is reported, and the loop is
            // then run again. run() returns normally only after the destructor's stop().
            loop_.run();
            return;
        } catch (...) {
            std::fputs("connection failed\n", stderr);
        }
    }
}

}  // namespace gridkey::shell
