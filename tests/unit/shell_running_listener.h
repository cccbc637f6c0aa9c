// A real listener and its workers on a free loopback port, for tests that
// talk to connections through sockets. Workers answer /share_key with "KEY".
// Construct and destroy on the test's thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "shell/http_limits.h"
#include "shell/listener.h"
#include "shell/read_budget.h"

namespace gridkey::shell {

inline boost::asio::ip::tcp::socket connect_to(boost::asio::io_context& loop, unsigned short port) {
    boost::asio::ip::tcp::socket socket(loop);
    socket.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
    return socket;
}

struct Received {
    std::string text;
    boost::system::error_code result;  // timed_out when nothing came for 20 s
    bool ended = false;                // the service closed the connection
};

// Reads until `delimiter` has come, the service closes, or 20 s pass: a
// wedged listener fails the test instead of hanging it.
inline Received read_until(boost::asio::io_context& loop, boost::asio::ip::tcp::socket& socket,
                           std::string_view delimiter) {
    namespace asio = boost::asio;
    Received received;
    received.result = asio::error::timed_out;
    asio::async_read_until(socket, asio::dynamic_buffer(received.text), delimiter,
                           [&received](boost::system::error_code ec, std::size_t) { received.result = ec; });
    loop.restart();
    loop.run_for(std::chrono::seconds(20));
    if (received.result == asio::error::timed_out) {
        socket.cancel();
        loop.restart();
        loop.run();
        received.result = asio::error::timed_out;
    }
    received.ended = received.result == asio::error::eof || received.result == asio::error::connection_reset;
    return received;
}

// Serves until destroyed, with `worker_count` workers, at most `max_open`
// connections and a read budget of `read_budget_bytes` beyond each
// connection's free allowance.
struct RunningListener {
    RunningListener(std::size_t worker_count, std::size_t max_open,
                    std::size_t read_budget_bytes = kSharedReadBufferBytes)
        : read_budget(read_budget_bytes) {
        namespace asio = boost::asio;
        using asio::ip::tcp;
        boost::system::error_code ec;
        tcp::acceptor acceptor(accept_loop);
        EXPECT_TRUE(open_listening_socket(acceptor, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), 16, ec))
            << ec.message();
        port = acceptor.local_endpoint().port();
        listening_socket = acceptor.native_handle();
        listener.emplace(accept_loop, std::move(acceptor), worker_count, max_open);
        for (std::size_t i = 0; i < worker_count; ++i) {
            workers.push_back(std::make_unique<Worker>("KEY", nullptr, executor, read_budget,
                                                       [this] { listener->connection_closed(); }));
            listener->set_worker(i, *workers.back());
        }
        listener->start();
        accept_thread = std::thread([this] { accept_loop.run(); });
    }
    ~RunningListener() {
        accept_loop.stop();
        accept_thread.join();
        workers.clear();
    }

    RequestExecutor executor{requests::signed_out_session()};
    ReadBudget read_budget;
    boost::asio::io_context accept_loop{1};
    std::optional<Listener> listener;
    std::vector<std::unique_ptr<Worker>> workers;
    std::thread accept_thread;
    unsigned short port = 0;
    platform::SocketHandle listening_socket = platform::kNoSocket;
};

}  // namespace gridkey::shell
