#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "shell/listener.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::string_view kRequest = "GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n";

tcp::socket connect_to(asio::io_context& loop, unsigned short port) {
    tcp::socket socket(loop);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    return socket;
}

std::string answer_body(asio::io_context& loop, tcp::socket& socket) {
    std::string received;
    boost::system::error_code result = asio::error::timed_out;
    asio::async_read_until(socket, asio::dynamic_buffer(received), "\r\n\r\nKEY",
                           [&result](boost::system::error_code ec, std::size_t) { result = ec; });
    loop.restart();
    // A wedged listener fails the test instead of hanging it.
    loop.run_for(std::chrono::seconds(20));
    if (result == asio::error::timed_out) {
        socket.cancel();
        loop.restart();
        loop.run();
        return "no answer";
    }
    return result ? "failed: " + result.message() : received.substr(received.size() - 3);
}

TEST(Listener, ResumesAcceptingWhenAWorkerAtItsLimitClosesAConnection) {
    RequestExecutor executor(requests::signed_out_session());
    asio::io_context accept_loop{1};
    tcp::acceptor acceptor(accept_loop, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const unsigned short port = acceptor.local_endpoint().port();
    Listener listener(accept_loop, std::move(acceptor), 1, 1);
    Worker worker("KEY", nullptr, executor, [&listener] { listener.connection_closed(0); });
    listener.set_worker(0, worker);
    listener.start();
    std::thread accept_thread([&accept_loop] { accept_loop.run(); });

    asio::io_context client_loop;
    for (int round = 0; round < 3; ++round) {
        tcp::socket first = connect_to(client_loop, port);
        asio::write(first, asio::buffer(kRequest));
        EXPECT_EQ(answer_body(client_loop, first), "KEY");

        // Waits in the backlog while `first` holds the worker's only slot.
        tcp::socket second = connect_to(client_loop, port);
        asio::write(second, asio::buffer(kRequest));
        first.close();
        EXPECT_EQ(answer_body(client_loop, second), "KEY") << "round " << round;
    }

    accept_loop.stop();
    accept_thread.join();
}

}  // namespace
}  // namespace gridkey::shell
