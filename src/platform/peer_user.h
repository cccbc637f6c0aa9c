// Whether the other end of a TCP connection on this machine belongs to the
// operating-system user that this process runs as: another local account
// may connect to the loopback port too, and must not be served.
//
// Callable from any thread. Every failure to find out (the peer's socket is
// gone, the system cannot be asked) counts as "not the same user".
#pragma once

#include "platform/sockets.h"

namespace gridkey::platform {

// `connection` is a connected IPv4 TCP socket whose peer is on this machine.
bool peer_is_same_user(SocketHandle connection);

}  // namespace gridkey::platform
