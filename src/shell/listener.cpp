#include "shell/listener.h"

#include <boost/asio/post.hpp>


namespace gridkey::shell {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

Listener::Listener(asio::io_context& accept_loop, tcp::acceptor acceptor, std::size_t worker_count,
                   std::size_t max_per_worker)
    : accept_loop_(accept_loop),
      keep_running_(accept_loop.get_executor()),
      acceptor_(std::move(acceptor)),
      retry_timer_(accept_loop),
      workers_(worker_count, nullptr),
      open_(new std::atomic<std::size_t>[worker_count]),
      max_per_worker_(max_per_worker) {
    for (std::size_t i = 0; i < worker_count; ++i) open_[i] = 0;
}

void Listener::start() {
    asio::post(accept_loop_, [this] { accept_next(); });
}

void Listener::connection_closed(std::size_t index) {
    --open_[index];
    if (waiting_for_slot_.exchange(false)) asio::post(accept_loop_, [this] { accept_next(); });
}

std::optional<std::size_t> Listener::pick_worker() {
    for (std::size_t k = 0; k < workers_.size(); ++k) {
        const std::size_t index = (next_ + k) % workers_.size();
        if (open_[index] < max_per_worker_) {
            next_ = index + 1;
            return index;
        }
    }
    return std::nullopt;
}

void Listener::accept_next() {
    if (accepting_) return;
    auto index = pick_worker();
    if (!index) {
        waiting_for_slot_ = true;
        // A slot may have freed between the look and the flag.
        index = pick_worker();
        if (!index) return;
        waiting_for_slot_ = false;
    }
    accepting_ = true;
    Worker& worker = *workers_[*index];
    acceptor_.async_accept(worker.event_loop(), [this, index = *index](error_code ec, tcp::socket socket) {
        accepting_ = false;
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or a connection reset before it was taken:
            // try again shortly rather than spin.
            retry_timer_.expires_after(std::chrono::milliseconds(50));
            retry_timer_.async_wait([this](error_code wait_ec) {
                if (!wait_ec) accept_next();
            });
            return;
        }
        ++open_[index];
        workers_[index]->serve(std::move(socket));
        accept_next();
    });
}

}  // namespace gridkey::shell
