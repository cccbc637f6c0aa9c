// Who owns a TCP socket on this machine, for the platform's Windows files
// only: the system's IPv4 TCP table with each socket's process, and the user
// a process runs as. Safe from any thread; every failure to ask the system
// is an empty answer, never an exception.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace gridkey::platform {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The rows of the IPv4 TCP table of kind `which`
// (TCP_TABLE_OWNER_PID_LISTENER or TCP_TABLE_OWNER_PID_CONNECTIONS). Addresses
// and ports are in network order, ports in the low 16 bits. Empty when the
// table cannot be read.
std::vector<MIB_TCPROW_OWNER_PID> tcp_table(TCP_TABLE_CLASS which);

// The user of a process's token, as a copy of its SID; nullopt when the
// token cannot be read (another user's process without administrator rights).
std::optional<std::vector<unsigned char>> token_user(HANDLE process);

}  // namespace gridkey::platform
