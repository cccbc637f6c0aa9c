// The two ways Linux tells who owns the peer's socket of a TCP connection,
// exposed for tests (see peer_user.h for what the service asks).
// Callable from any thread; nullopt for every failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gridkey::platform {

// An IPv4 TCP connection seen from our side; addresses and ports exactly as
// the socket calls return them (network byte order).
struct TcpEnds {
    std::uint32_t local_address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t peer_address = 0;
    std::uint16_t peer_port = 0;
};

struct PeerOwner {
    bool answered = false;  // false: the kernel could not be asked this way
    // The user ID; nullopt when there is no such socket or it no longer
    // belongs to any process (it was closed; such sockets report user 0).
    std::optional<std::uint32_t> user;
};

// Asks the kernel about exactly this connection (sock_diag netlink).
PeerOwner peer_owner_by_netlink(const TcpEnds& ends);

// The same, read from the text of /proc/net/tcp: slower, for kernels without
// the diagnostic interface.
PeerOwner peer_owner_in_tcp_table(std::string_view proc_net_tcp, const TcpEnds& ends);

}  // namespace gridkey::platform
