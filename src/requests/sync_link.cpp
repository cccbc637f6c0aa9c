#include "requests/sync_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/abandoned.h"

namespace gridkey::requests {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` on `fd` until `deadline`; false on expiry.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) abandon(std::string("Err: sync poll: ") + std::strerror(errno));
    }
}

// Non-blocking so that a full listen backlog cannot stall the request.
bool connect_within(int fd, std::uint16_t port, Clock::time_point deadline) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    // A reset can only end a connection that was accepted: the peer is
    // there but the read cannot succeed.
    if (error == ECONNRESET) abandon(std::string("Err: sync read: ") + std::strerror(error));
    return error == 0;
}

}  // namespace

SyncAnswer ask_sync_service(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) abandon(std::string("Err: sync socket: ") + std::strerror(errno));
    if (!connect_within(socket.fd(), port, deadline)) return {SyncAnswer::Status::unreachable, {}};
    if (!wait_for(socket.fd(), POLLIN, deadline)) return {SyncAnswer::Status::timed_out, {}};

    std::string buffer(kSyncReadSize, '\0');
    ssize_t got;
    do {
        got = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) abandon(std::string("Err: sync read: ") + std::strerror(errno));
    buffer.resize(static_cast<std::size_t>(got));
    return {SyncAnswer::Status::received, std::move(buffer)};
}

}  // namespace gridkey::requests
