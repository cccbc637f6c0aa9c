// The HTTP service: binds 127.0.0.1:7705, runs the accept thread and the
// workers, and serves until the main thread's loop is stopped.
#pragma once

#include <string>

#include <boost/asio/io_context.hpp>

#include <openssl/evp.h>

#include "shell/request_executor.h"

namespace gridkey::shell {

// Runs `control` (the main thread's loop) until it is stopped (by a stop
// request, platform/stop_requests.h), then stops the accept thread and the
// workers without waiting for requests in progress. Returns the exit status:
// 0 after the stop, 1 when the socket cannot be set up ("Error:
// <description>" written to standard error).
int run_service(boost::asio::io_context& control, EVP_PKEY* service_key,
                const std::string& public_key_text, RequestExecutor& executor);

}  // namespace gridkey::shell
