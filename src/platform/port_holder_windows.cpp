/*
 * Finds the process listening on a loopback port in the system's IPv4 TCP listener table, then
 * reads its token's user to fill in the account name, whether it is ours, and the program's name.
 * When the token cannot be read, the user signed in to the process's session stands in.
 */
#include "platform/port_holder.h"

#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wtsapi32.h>

#include "platform/socket_owner_windows.h"
#include "platform/wide_text_windows.h"

namespace gridkey::platform {
namespace {

std::optional<DWORD> listening_process(std::uint16_t port) {
    for (const MIB_TCPROW_OWNER_PID& row : tcp_table(TCP_TABLE_OWNER_PID_LISTENER)) {
        // A listener on any address also takes loopback connections; only the first matching row
        // counts.
        const bool takes_loopback = row.dwLocalAddr == ::htonl(INADDR_LOOPBACK) || row.dwLocalAddr == INADDR_ANY;
        if (takes_loopback && static_cast<u_short>(row.dwLocalPort) == ::htons(port)) return row.dwOwningPid;
    }
    return std::nullopt;
}

std::string account_name(std::vector<unsigned char>& sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = 256;
    DWORD domain_size = 256;
    SID_NAME_USE use{};
    // Fixed 256-character buffers; any failure, a longer name included, gives an empty name, so
    // the caller falls back to the session's user.
    if (!::LookupAccountSidW(nullptr, sid.data(), name, &name_size, domain, &domain_size, &use)) return {};
    return utf8_from_wide(domain) + "\\" + utf8_from_wide(name);
}

// Another user's elevated process cannot be opened without administrator
// rights; the user signed in to its session is then the best answer.
std::string session_user(DWORD pid) {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(pid, &session)) return {};
    wchar_t* name = nullptr;
    DWORD size = 0;
    if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &size)) return {};
    std::string user = utf8_from_wide(name);
    ::WTSFreeMemory(name);
    return user;
}

std::string program_name(HANDLE process) {
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
    // size now holds the characters written, without the terminator; only the part after the last
    // slash or backslash is kept.
    std::wstring_view full(path, size);
    const std::size_t separator = full.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos) full.remove_prefix(separator + 1);
    return utf8_from_wide(full);
}

}  // namespace

std::optional<PortHolder> loopback_port_holder(std::uint16_t port) {
    const auto pid = listening_process(port);
    if (!pid) return std::nullopt;
    PortHolder holder;
    // Process 0 is no program: Wine names no owner of a listening socket.
    if (*pid == 0) return holder;
    holder.process = *pid;
    const OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    // The handle is null when the process cannot be opened; then no token is read and the program
    // name stays empty.
    auto theirs = process ? token_user(process.get()) : std::nullopt;
    auto ours = token_user(::GetCurrentProcess());
    if (theirs) {
        holder.same_user = ours && ::EqualSid(theirs->data(), ours->data());
        holder.user = account_name(*theirs);
        holder.program = program_name(process.get());
    }
    if (holder.user.empty()) holder.user = session_user(*pid);
    if (holder.user.empty()) holder.user = "an unknown user";
    return holder;
}

}  // namespace gridkey::platform
