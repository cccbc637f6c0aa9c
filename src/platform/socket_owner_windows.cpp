/*
 * Reads the system's IPv4 TCP table and process tokens into owned copies, so callers keep no
 * system buffers.
 */
#include "platform/socket_owner_windows.h"

namespace gridkey::platform {

std::vector<MIB_TCPROW_OWNER_PID> tcp_table(TCP_TABLE_CLASS which) {
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the size query and the read.
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        status = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET, which, 0);
    }
    // Any remaining error, or a table never sized, reads as no rows.
    if (status != NO_ERROR || buffer.empty()) return {};
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    return {table->table, table->table + table->dwNumEntries};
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
    // Copies just the SID's bytes, which point into buffer and would not outlive it.
    return std::vector<unsigned char>(first, first + ::GetLengthSid(sid));
}

}  // namespace gridkey::platform
