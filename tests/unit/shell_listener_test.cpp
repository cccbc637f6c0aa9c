#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "shell_running_listener.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::string_view kRequest = "GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n";

std::string answer_body(asio::io_context& loop, tcp::socket& socket) {
    const Received received = read_until(loop, socket, "\r\n\r\nKEY");
    if (received.result == asio::error::timed_out) return "no answer";
    return received.result ? "failed: " + received.result.message() : received.text.substr(received.text.size() - 3);
}

TEST(Listener, OneCapForAllWorkersAndAcceptingResumesWhenAConnectionCloses) {
    // Two workers, one connection in all: the second connection waits even
    // though the other worker holds none.
    RunningListener running(2, 1);
    asio::io_context client_loop;
    for (int round = 0; round < 3; ++round) {
        tcp::socket first = connect_to(client_loop, running.port);
        asio::write(first, asio::buffer(kRequest));
        EXPECT_EQ(answer_body(client_loop, first), "KEY");

        // Waits in the backlog while `first` holds the only slot.
        tcp::socket second = connect_to(client_loop, running.port);
        asio::write(second, asio::buffer(kRequest));
        client_loop.restart();
        client_loop.run_for(std::chrono::milliseconds(300));
        EXPECT_EQ(second.available(), 0u) << "round " << round;
        first.close();
        EXPECT_EQ(answer_body(client_loop, second), "KEY") << "round " << round;
    }
}

// Every socket this process holds, by descriptor.
std::vector<int> open_sockets() {
    std::vector<int> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with("socket:")) sockets.push_back(std::stoi(entry.path().filename()));
    }
    return sockets;
}

TEST(Listener, NoChildProcessInheritsTheListeningOrAnAcceptedSocket) {
    RunningListener running(1, 4);
    asio::io_context client_loop;
    tcp::socket client = connect_to(client_loop, running.port);
    asio::write(client, asio::buffer(kRequest));
    ASSERT_EQ(answer_body(client_loop, client), "KEY");  // accepted and served

    // The client's own socket, made by Asio, is what an inheritable one looks like.
    EXPECT_TRUE(platform::inherited_by_children(client.native_handle()));
    EXPECT_FALSE(platform::inherited_by_children(running.listening_socket));
    int service_sockets = 0;
    for (const int fd : open_sockets()) {
        if (fd == client.native_handle()) continue;
        ++service_sockets;
        EXPECT_FALSE(platform::inherited_by_children(fd)) << "descriptor " << fd;
    }
    EXPECT_GE(service_sockets, 2);  // the listening socket and the accepted one
}

}  // namespace
}  // namespace gridkey::shell
