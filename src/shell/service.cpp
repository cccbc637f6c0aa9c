#include "shell/service.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include "crypt/service_key.h"
#include "platform/core_count.h"
#include "platform/descriptor_limit.h"
#include "shell/http_limits.h"
#include "shell/listener.h"
#include "shell/worker.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Each open connection is a descriptor: the cap stays below the limit, with
// room for everything else the service opens.
std::size_t connection_cap(std::size_t descriptor_limit) {
    const std::size_t room = descriptor_limit > 2 * kReservedDescriptors ? descriptor_limit - kReservedDescriptors
                                                                         : descriptor_limit / 2;
    return std::max<std::size_t>(1, std::min(kMaxOpenConnections, room));
}

}  // namespace

int run_service(asio::io_context& control, EVP_PKEY* service_key,
                const std::string& public_key_text, RequestExecutor& executor) {
    asio::io_context accept_loop{1};
    tcp::acceptor acceptor(accept_loop);
    error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(kListenAddress), kListenPort);
    if (!open_listening_socket(acceptor, endpoint, kListenBacklog, ec)) {
        std::fprintf(stderr, "Error: %s\n", ec.message().c_str());
        return 1;
    }

    // Declared before the workers: their connections give back to it as they go.
    ReadBudget read_budget(kSharedReadBufferBytes);
    const std::size_t worker_count = platform::physical_core_count();
    Listener listener(accept_loop, std::move(acceptor), worker_count,
                      connection_cap(platform::raise_descriptor_limit()));
    std::vector<std::unique_ptr<Worker>> workers;
    for (std::size_t i = 0; i < worker_count; ++i) {
        workers.push_back(std::make_unique<Worker>(public_key_text, crypt::share_key(service_key), executor,
                                                   read_budget, [&listener] { listener.connection_closed(); }));
        listener.set_worker(i, *workers.back());
    }
    listener.start();
    std::thread accept_thread([&accept_loop] { accept_loop.run(); });

    // Kept running while nothing is queued; only a stop request ends it.
    const auto keep_running = asio::make_work_guard(control);
    control.run();

    // Not accept_loop.stop(): the pending accept must be cancelled and seen
    // first, or destroying the loop waits for it without end on Windows.
    listener.stop();
    accept_thread.join();
    // A call still running must not post its answer to a worker's loop that
    // is about to go; it is not waited for.
    executor.close_replies();
    workers.clear();
    return 0;
}

}  // namespace gridkey::shell
