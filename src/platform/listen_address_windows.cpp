/*
 * Sets SO_EXCLUSIVEADDRUSE on the listener. A failure stores WSAGetLastError in `error` with the
 * system category; success leaves `error` unchanged.
 */
#include "platform/listen_address.h"

#include <winsock2.h>

namespace gridkey::platform {

void claim_address_exclusively(SocketHandle listener, std::error_code& error) {
    const BOOL on = TRUE;
    if (::setsockopt(static_cast<SOCKET>(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&on), sizeof on) != 0)
        error.assign(::WSAGetLastError(), std::system_category());
}

}  // namespace gridkey::platform
