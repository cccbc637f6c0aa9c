// Sockets that no child process inherits. Asio creates and accepts sockets
// that a child would inherit, so the listening socket and every accepted
// connection are made here instead and handed to Asio afterwards.
//
// Handles are the system's own (a descriptor on Linux, a SOCKET on Windows)
// widened to one integer type. Callable from any thread; failures come back
// as the system's error in `error`.
#pragma once

#include <cstdint>
#include <system_error>

namespace gridkey::platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// A new IPv4 TCP socket that children do not inherit; kNoSocket on failure.
SocketHandle open_tcp_socket(std::error_code& error);

// Takes one pending connection from the listening socket `listener` (which
// must be non-blocking), as a socket that children do not inherit.
// kNoSocket on failure; `error` is then resource_unavailable_try_again (or
// operation_would_block) when no connection is pending.
SocketHandle accept_connection(SocketHandle listener, std::error_code& error);

// Closes a socket that no Asio object has taken over.
void close_socket(SocketHandle socket);

// Whether a child process started now would inherit `socket`.
bool inherited_by_children(SocketHandle socket);

}  // namespace gridkey::platform
