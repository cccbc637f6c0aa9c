#include "shell/request_executor.h"

#include <cstdio>

namespace gridkey::shell {

RequestExecutor::RequestExecutor(requests::Session session)
    : session_(std::move(session)), keep_running_(context_.get_executor()), thread_([this] { run(); }) {}

RequestExecutor::~RequestExecutor() {
    keep_running_.reset();
    context_.stop();
    thread_.join();
}

void RequestExecutor::run() {
    for (;;) {
        try {
            context_.run();
            return;
        } catch (...) {
            // what() may quote request contents, which stay off standard error.
            std::fprintf(stderr, "request failed\n");
        }
    }
}

}  // namespace gridkey::shell
