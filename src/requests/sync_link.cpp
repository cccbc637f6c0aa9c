#include "requests/sync_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "common/abandoned.h"

namespace gridkey::requests {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;

// The stream's time limits apply to its asynchronous operations only, so
// each step is started and then run to its end on a private event loop.
template <typename Start>
error_code run_step(net::io_context& io, Start start) {
    error_code result;
    start([&result](error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run();
    return result;
}

[[noreturn]] void read_failed(const error_code& ec) { abandon("Err: sync read: " + ec.message()); }

}  // namespace

SyncAnswer ask_sync_service(std::uint16_t port, std::chrono::milliseconds limit) {
    net::io_context io;
    beast::tcp_stream stream(io);
    // One deadline for connect and read together.
    stream.expires_after(limit);

    const tcp::endpoint sync_service(net::ip::address_v4::loopback(), port);
    const error_code connected =
        run_step(io, [&](auto handler) { stream.async_connect(sync_service, std::move(handler)); });
    // A reset can only end a connection that was accepted: the peer is there
    // but the read cannot succeed.
    if (connected == net::error::connection_reset) read_failed(connected);
    if (connected) return {SyncAnswer::Status::unreachable, {}};

    std::string buffer(kSyncReadSize, '\0');
    std::size_t got = 0;
    error_code read;
    stream.async_read_some(net::buffer(buffer), [&](error_code ec, std::size_t n) {
        read = ec;
        got = n;
    });
    io.restart();
    io.run();
    if (read == beast::error::timeout) return {SyncAnswer::Status::timed_out, {}};
    // A peer that closes without sending gives an empty answer.
    if (read && read != net::error::eof) read_failed(read);
    buffer.resize(got);
    return {SyncAnswer::Status::received, std::move(buffer)};
}

}  // namespace gridkey::requests
