#include "platform/port_holder.h"

#include <memory>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wtsapi32.h>

#include "platform/wide_text_windows.h"

namespace gridkey::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::optional<DWORD> listening_process(std::uint16_t port) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        status = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                       TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (status != NO_ERROR || table.empty()) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        const bool takes_loopback = row.dwLocalAddr == ::htonl(INADDR_LOOPBACK) || row.dwLocalAddr == INADDR_ANY;
        if (takes_loopback && static_cast<u_short>(row.dwLocalPort) == ::htons(port)) return row.dwOwningPid;
    }
    return std::nullopt;
}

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

std::string account_name(std::vector<unsigned char>& sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = 256;
    DWORD domain_size = 256;
    SID_NAME_USE use{};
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
