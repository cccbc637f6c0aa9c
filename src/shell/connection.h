// One accepted connection: reads its requests, answers them in order and
// enforces the limits and timeouts of http_limits.h; hands /js_request calls
// to the request thread and withdraws them when the client hangs up.
// Runs on its worker's thread only; failures end the connection, never the
// worker.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "crypt/service_key.h"
#include "shell/read_budget.h"
#include "shell/request_executor.h"

namespace gridkey::shell {

// What every connection of one worker shares; lives as long as the worker.
struct WorkerContext {
    std::string public_key_text;
    crypt::PkeyPtr service_key;  // the worker's own reference
    RequestExecutor& executor;
    ReadBudget& read_budget;  // shared by every worker
    std::function<void()> on_connection_closed;  // called on the worker thread
};

// Takes over `socket` (whose executor is the worker's event loop) and serves
// it until it closes. Call on the worker's thread.
void serve_connection(boost::asio::ip::tcp::socket socket, WorkerContext& context);

}  // namespace gridkey::shell
