/*
 * Sets SO_REUSEADDR on the listener. A failure is stored in `error` with errno and the generic
 * category; success leaves `error` unchanged.
 */
#include "platform/listen_address.h"

#include <cerrno>

#include <sys/socket.h>

namespace gridkey::platform {

void claim_address_exclusively(SocketHandle listener, std::error_code& error) {
    const int on = 1;
    if (::setsockopt(static_cast<int>(listener), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        error.assign(errno, std::generic_category());
}

}  // namespace gridkey::platform
