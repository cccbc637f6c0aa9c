/*
 * Two blocking checks on loopback ports: port_answers makes one TCP connection attempt and reports
 * whether it succeeded, and wait_for_port asks the helper every 50 ms until it listens, ends, or
 * the time limit passes.
 */
#include "tools/demo/processes.h"

#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace gridkey::tool {

bool port_answers(std::uint16_t port) {
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket socket(io);
    boost::system::error_code error;
    // The error_code overload reports a refused connection instead of throwing, and the socket
    // closes when it leaves scope.
    socket.connect({net::ip::address_v4::loopback(), port}, error);
    return !error;
}

bool wait_for_port(std::uint16_t port, platform::HelperProcess& helper, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Listening is checked before the helper's end or the deadline, so a helper already listening
    // returns true without a sleep.
    while (!platform::helper_listens_on(helper, port)) {
        if (platform::helper_has_ended(helper)) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace gridkey::tool
