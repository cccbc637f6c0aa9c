/*
 * Linux versions of the socket helpers: new sockets carry close-on-exec from their creation, and
 * errors come back as errno in the system category.
 */
#include "platform/sockets.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gridkey::platform {

// Created with the close-on-exec flag rather than given it afterwards, so a
// child started by another thread in between cannot inherit it either.
SocketHandle open_tcp_socket(std::error_code& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) error.assign(errno, std::system_category());
    return fd < 0 ? kNoSocket : fd;
}

SocketHandle accept_connection(SocketHandle listener, std::error_code& error) {
    for (;;) {
        // accept4 sets close-on-exec atomically; a call interrupted by a signal is retried, and
        // EAGAIN when nothing is pending goes back to the caller.
        const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        error.assign(errno, std::system_category());
        return kNoSocket;
    }
}

void claim_listening_address(SocketHandle socket, std::error_code& error) {
    const int on = 1;
    if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        error.assign(errno, std::system_category());
}

void keep_from_children(SocketHandle socket) {
    const int fd = static_cast<int>(socket);
    // Reads the flags and adds FD_CLOEXEC so the others are kept; a failed read leaves the socket
    // unchanged.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void close_socket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

bool inherited_by_children(SocketHandle socket) {
    const int flags = ::fcntl(static_cast<int>(socket), F_GETFD);
    // A descriptor whose flags cannot be read, such as a closed one, counts as not inherited.
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

}  // namespace gridkey::platform
