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

// Sets what a listening socket needs before it is bound: the address is this
// process's alone, yet a restart can bind it again while connections of the
// previous run linger. Linux: SO_REUSEADDR, which never lets a second socket
// listen on the same address. Windows: SO_EXCLUSIVEADDRUSE, since
// SO_REUSEADDR there would let another process bind the same port and take
// the traffic.
void claim_listening_address(SocketHandle socket, std::error_code& error);

// How the listener takes connections. Where a listening socket's readiness
// can be awaited (Linux), it waits for a pending connection and takes it
// with accept_connection, so that no socket is ever inheritable. On Windows
// Asio waits for readability with a zero-byte receive, which a listening
// socket never completes: there the listener uses Asio's asynchronous
// accept and hands each socket to keep_from_children at once.
#ifdef _WIN32
inline constexpr bool kAcceptAfterReadiness = false;
#else
inline constexpr bool kAcceptAfterReadiness = true;
#endif

// Makes an already open socket one that children started from now on do not
// inherit.
void keep_from_children(SocketHandle socket);

// Closes a socket that no Asio object has taken over.
void close_socket(SocketHandle socket);

// Whether a child process started now would inherit `socket`.
bool inherited_by_children(SocketHandle socket);

}  // namespace gridkey::platform
