#include "platform/peer_user.h"

#include <memory>
#include <optional>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

namespace gridkey::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The process that owns the TCP connection whose local end is `peer` and
// whose remote end is `local`: the peer's side of our connection.
std::optional<DWORD> owning_process(const sockaddr_in& peer, const sockaddr_in& local) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the size query and the read.
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        status = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                       TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // Ports sit in the low 16 bits, in network order like sin_port.
        if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
            row.dwRemoteAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == local.sin_port)
            return row.dwOwningPid;
    }
    return std::nullopt;
}

// The user of a process's token, as a copy of its SID.
std::optional<std::vector<unsigned char>> token_user(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
    const OwnedHandle token(raw_token);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid)) return std::nullopt;
    const auto* first = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(first, first + ::GetLengthSid(sid));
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
