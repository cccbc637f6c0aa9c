#include "shell/listener.h"

#include <chrono>

#include <boost/asio/post.hpp>

#include "platform/sockets.h"

namespace gridkey::shell {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

bool open_listening_socket(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, int backlog, error_code& ec) {
    std::error_code opened;
    const platform::SocketHandle handle = platform::open_tcp_socket(opened);
    if (handle == platform::kNoSocket) {
        ec.assign(opened.value(), boost::system::system_category());
        return false;
    }
    acceptor.assign(tcp::v4(), static_cast<tcp::acceptor::native_handle_type>(handle), ec);
    if (ec) {
        platform::close_socket(handle);
        return false;
    }
    std::error_code claimed;
    platform::claim_listening_address(handle, claimed);
    if (claimed) ec.assign(claimed.value(), boost::system::system_category());
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(backlog, ec);
    // Connections are then taken with the system's call (see accept_next),
    // which must not block when a connection vanishes before it is taken.
    if (!ec && platform::kAcceptAfterReadiness) acceptor.native_non_blocking(true, ec);
    return !ec;
}

Listener::Listener(asio::io_context& accept_loop, tcp::acceptor acceptor, std::size_t worker_count,
                   std::size_t max_open)
    : accept_loop_(accept_loop),
      keep_running_(accept_loop.get_executor()),
      acceptor_(std::move(acceptor)),
      retry_timer_(accept_loop),
      workers_(worker_count, nullptr),
      max_open_(max_open) {}

void Listener::start() {
    asio::post(accept_loop_, [this] { accept_next(); });
}

void Listener::connection_closed() {
    --open_;
    if (waiting_for_slot_.exchange(false)) asio::post(accept_loop_, [this] { accept_next(); });
}

void Listener::stop() {
    asio::post(accept_loop_, [this] {
        error_code ignored;
        acceptor_.close(ignored);
        retry_timer_.cancel();
        keep_running_.reset();
    });
}

void Listener::accept_next() {
    if (accepting_) return;
    if (open_ >= max_open_) {
        waiting_for_slot_ = true;
        // A slot may have freed between the look and the flag.
        if (open_ >= max_open_) return;
        waiting_for_slot_ = false;
    }
    accepting_ = true;
    if (!platform::kAcceptAfterReadiness) {
        Worker& worker = *workers_[next_];
        acceptor_.async_accept(worker.event_loop(), [this, &worker](const error_code& ec, tcp::socket socket) {
            on_accepted(ec, worker, std::move(socket));
        });
        return;
    }
    // Asio's own accept makes sockets that child processes inherit: wait for
    // a pending connection here and take it with the system's call instead.
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](const error_code& ec) { on_acceptable(ec); });
}

void Listener::on_accepted(const error_code& ec, Worker& worker, tcp::socket socket) {
    accepting_ = false;
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    // The connection went away before it was taken: wait for the next.
    if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset) return accept_next();
    if (ec) return retry_later();
    platform::keep_from_children(static_cast<platform::SocketHandle>(socket.native_handle()));
    next_ = (next_ + 1) % workers_.size();
    ++open_;
    worker.serve(std::move(socket));
    accept_next();
}

void Listener::on_acceptable(const error_code& ec) {
    accepting_ = false;
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) return retry_later();

    std::error_code accept_error;
    const platform::SocketHandle handle = platform::accept_connection(acceptor_.native_handle(), accept_error);
    if (handle == platform::kNoSocket) {
        // The connection went away before it was taken: wait for the next.
        if (accept_error == std::errc::operation_would_block || accept_error == std::errc::connection_aborted)
            return accept_next();
        // Out of descriptors, most likely: try again shortly rather than spin.
        return retry_later();
    }

    Worker& worker = *workers_[next_];
    next_ = (next_ + 1) % workers_.size();
    tcp::socket socket(worker.event_loop());
    error_code assign_error;
    socket.assign(tcp::v4(), static_cast<tcp::socket::native_handle_type>(handle), assign_error);
    if (assign_error) {
        platform::close_socket(handle);
        return retry_later();
    }
    ++open_;
    worker.serve(std::move(socket));
    accept_next();
}

void Listener::retry_later() {
    retry_timer_.expires_after(std::chrono::milliseconds(50));
    retry_timer_.async_wait([this](const error_code& wait_ec) {
        if (!wait_ec && acceptor_.is_open()) accept_next();
    });
}

}  // namespace gridkey::shell
