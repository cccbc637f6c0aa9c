// How a listening socket claims its address. Linux: SO_REUSEADDR, so that a
// restart need not wait for the old connections' TIME_WAIT, while a second
// listener on the port is still refused. Windows: SO_EXCLUSIVEADDRUSE, since
// SO_REUSEADDR there would let a second process bind the same port and take
// its connections. Call between opening the socket and binding it. Safe
// from any thread; failures come back in `error`.
#pragma once

#include <system_error>

#include "platform/sockets.h"

namespace gridkey::platform {

void claim_address_exclusively(SocketHandle listener, std::error_code& error);

}  // namespace gridkey::platform
