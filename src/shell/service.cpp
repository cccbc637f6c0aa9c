#include "shell/service.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "crypt/service_key.h"
#include "shell/core_count.h"
#include "shell/http_limits.h"
#include "shell/listener.h"
#include "shell/worker.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Each open connection is a descriptor; the default soft limit is far below
// what the workers may hold.
void raise_open_file_limit() {
#ifndef _WIN32
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

bool open_listening_socket(tcp::acceptor& acceptor, error_code& ec) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4(kListenAddress), kListenPort);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(kListenBacklog, ec);
    return !ec;
}

}  // namespace

int run_service(asio::io_context& control, asio::signal_set& stop_signals, EVP_PKEY* service_key,
                const std::string& public_key_text, RequestExecutor& executor) {
    asio::io_context accept_loop{1};
    tcp::acceptor acceptor(accept_loop);
    error_code ec;
    if (!open_listening_socket(acceptor, ec)) {
        std::fprintf(stderr, "Error: %s\n", ec.message().c_str());
        return 1;
    }
    raise_open_file_limit();

    const std::size_t worker_count = physical_core_count();
    Listener listener(accept_loop, std::move(acceptor), worker_count);
    std::vector<std::unique_ptr<Worker>> workers;
    for (std::size_t i = 0; i < worker_count; ++i) {
        workers.push_back(std::make_unique<Worker>(public_key_text, crypt::share_key(service_key), executor,
                                                   [&listener, i] { listener.connection_closed(i); }));
        listener.set_worker(i, *workers.back());
    }
    listener.start();
    std::thread accept_thread([&accept_loop] { accept_loop.run(); });

    stop_signals.async_wait([&control](error_code, int) { control.stop(); });
    control.run();

    accept_loop.stop();
    accept_thread.join();
    workers.clear();
    return 0;
}

}  // namespace gridkey::shell
