// The HTTP service: binds 127.0.0.1:7705, runs the accept thread and the
// workers, and serves until a stop signal arrives.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <openssl/evp.h>

#include "shell/request_executor.h"

namespace gridkey::shell {

// Runs `control` (the main thread's loop) until `stop_signals` fires, then
// stops the accept thread and the workers without waiting for requests in
// progress. Returns the exit status: 0 after a stop signal, 1 when the
// socket cannot be set up ("Error: <description>" written to standard error).
int run_service(boost::asio::io_context& control, boost::asio::signal_set& stop_signals, EVP_PKEY* service_key,
                const std::string& public_key_text, RequestExecutor& executor);

}  // namespace gridkey::shell
