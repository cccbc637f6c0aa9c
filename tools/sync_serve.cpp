#include "tools/sync_serve.h"

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio.hpp>

#include "common/wire.h"
#include "platform/listen_address.h"
#include "platform/sockets.h"
#include "platform/stop_requests.h"
#include "tools/subcommands.h"

namespace gridkey::tool {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

void accept_next(tcp::acceptor& acceptor, const std::string& answer) {
    acceptor.async_accept([&acceptor, &answer](boost::system::error_code ec, tcp::socket peer) {
        // No new accept is started here, which leaves the io_context without work.
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            // One write, as the service reads only once; peers that went away are no concern.
            boost::system::error_code ignored;
            net::write(peer, net::buffer(answer), ignored);
            peer.shutdown(tcp::socket::shutdown_both, ignored);
            peer.close(ignored);
        }
        // Any other accept error still re-arms the acceptor, so one failed connection does not end
        // the service.
        accept_next(acceptor, answer);
    });
}

int serve(const std::string& root) {
    // Nothing is appended: the root goes out exactly as given, even when empty.
    const std::string answer = std::string(kSyncAnswerWord) + root;
    if (answer.size() > kSyncReadSize)
        std::cerr << "gridkey sync-serve: warning: the answer is longer than the " << kSyncReadSize
                  << " bytes the service reads; the root will arrive cut short\n";

    net::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), kSyncPort);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // A second sync service must be refused the port, on every system.
        std::error_code claimed;
        platform::claim_address_exclusively(static_cast<platform::SocketHandle>(acceptor.native_handle()), claimed);
        ec.assign(claimed.value(), boost::system::system_category());
    }
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "gridkey sync-serve: cannot listen on 127.0.0.1:" << kSyncPort << ": " << ec.message()
                  << "\n";
        return 1;
    }

    // Requests to stop are caught before the waiting thread starts, so that
    // it inherits what that takes; it closes the acceptor, and the loop runs
    // out.
    platform::catch_stop_requests();
    std::thread stop_waiter([&io, &acceptor] {
        platform::wait_for_stop_request();
        net::post(io, [&acceptor] {
            boost::system::error_code ignored;
            acceptor.close(ignored);
        });
    });
    accept_next(acceptor, answer);
    std::cout << "gridkey sync-serve: answering on 127.0.0.1:" << kSyncPort
              << " until interrupted (Ctrl+C)" << std::endl;
    io.run();
    // By the time run returns, the waiter has already posted the close, so the join only waits for
    // the thread to leave.
    stop_waiter.join();
    return 0;
}

}  // namespace

void add_sync_serve_command(CLI::App& app) {
    auto root = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "sync-serve",
        "Stand in for the sync service: listen on 127.0.0.1:7704 and answer every connection with the answer "
        "word followed by ROOT, until SIGINT or SIGTERM (exit status 0). Exit status 1 when the port cannot be "
        "had (for example another sync service holds it).");
    command->add_option("ROOT", *root, "Storage root path, sent verbatim (may be empty)")->required();
    command->callback([root] { set_exit_status(serve(*root)); });
}

}  // namespace gridkey::tool
