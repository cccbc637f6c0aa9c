#include "platform/peer_user.h"

#include <optional>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/socket_owner_windows.h"

namespace gridkey::platform {
namespace {

// The process that owns the TCP connection whose local end is `peer` and
// whose remote end is `local`: the peer's side of our connection.
std::optional<DWORD> owning_process(const sockaddr_in& peer, const sockaddr_in& local) {
    for (const MIB_TCPROW_OWNER_PID& row : tcp_table(TCP_TABLE_OWNER_PID_CONNECTIONS)) {
        // Ports sit in the low 16 bits, in network order like sin_port.
        if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
            row.dwRemoteAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == local.sin_port)
            return row.dwOwningPid;
    }
    return std::nullopt;
}

}  // namespace

bool peer_is_same_user(SocketHandle connection) {
    const auto socket = static_cast<SOCKET>(connection);
    sockaddr_in local{};
    sockaddr_in peer{};
    int local_size = sizeof local;
    int peer_size = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET)
        return false;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || peer.sin_family != AF_INET)
        return false;

    const auto pid = owning_process(peer, local);
    if (!pid) return false;
    if (*pid == ::GetCurrentProcessId()) return true;
    const OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process) return false;
    auto theirs = token_user(process.get());
    auto ours = token_user(::GetCurrentProcess());
    return theirs && ours && ::EqualSid(theirs->data(), ours->data());
}

}  // namespace gridkey::platform
