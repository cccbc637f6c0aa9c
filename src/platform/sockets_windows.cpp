/*
 * Wraps Winsock calls for TCP sockets behind the platform's SocketHandle type. Each function casts
 * the handle to SOCKET and back, reports a failure through an error_code built from
 * WSAGetLastError, and returns kNoSocket where a socket was expected.
 */
#include "platform/sockets.h"

#include <winsock2.h>
#include <windows.h>

namespace gridkey::platform {
namespace {

std::error_code last_socket_error() { return {::WSAGetLastError(), std::system_category()}; }

}  // namespace

// Overlapped, as the completion port that Asio uses requires.
SocketHandle open_tcp_socket(std::error_code& error) {
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket from child processes from the moment it is made,
    // so no keep_from_children call is needed here.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = last_socket_error();
        return kNoSocket;
    }
    return static_cast<SocketHandle>(socket);
}

SocketHandle accept_connection(SocketHandle listener, std::error_code& error) {
    const SOCKET socket = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        const int code = ::WSAGetLastError();
        // A would-block accept becomes the portable errc value, so callers can test for it the
        // same way on every system; any other code stays in the system category.
        error = code == WSAEWOULDBLOCK ? std::make_error_code(std::errc::operation_would_block)
                                       : std::error_code(code, std::system_category());
        return kNoSocket;
    }
    // accept takes no inheritance flag, so the accepted socket loses HANDLE_FLAG_INHERIT
    // afterwards.
    keep_from_children(static_cast<SocketHandle>(socket));
    return static_cast<SocketHandle>(socket);
}

void claim_listening_address(SocketHandle socket, std::error_code& error) {
    const BOOL on = TRUE;
    // Stops any other socket from binding the same address and port.
    if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        error = last_socket_error();
}

// No child of the service is started with inheritable handles, but a socket
// should not depend on that.
void keep_from_children(SocketHandle socket) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), HANDLE_FLAG_INHERIT, 0);
}

void close_socket(SocketHandle socket) { ::closesocket(static_cast<SOCKET>(socket)); }

bool inherited_by_children(SocketHandle socket) {
    DWORD flags = 0;
    // A handle whose flags cannot be read counts as not inherited.
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), &flags) &&
           (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace gridkey::platform
