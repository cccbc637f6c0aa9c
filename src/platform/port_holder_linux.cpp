/*
 * Finds who listens on a loopback TCP port by reading /proc/net/tcp and then /proc/net/tcp6,
 * taking the first listening row whose local address accepts 127.0.0.1. That row yields a user ID,
 * which is turned into an account name, and a socket inode, which is looked for among
 * /proc/<pid>/fd links when the caller may read them.
 */
#include "platform/port_holder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace gridkey::platform {
namespace {

// One matching table row: the owner's user ID and the socket's inode, kept as text because it is
// only compared with the text of descriptor links.
struct Listener {
    std::uint32_t user = 0;
    std::string inode;
};

// Addresses as /proc/net/tcp and tcp6 print them: 32-bit words in host order.
constexpr std::string_view kLoopback4 = "0100007F";
constexpr std::string_view kAny4 = "00000000";
constexpr std::string_view kAny6 = "00000000000000000000000000000000";
constexpr std::string_view kMappedLoopback6 = "0000000000000000FFFF00000100007F";
constexpr std::string_view kListenState = "0A";

std::string read_proc_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits on runs of spaces and drops leading ones, so "   0: A:1F90 B:0000 0A" gives "0:",
// "A:1F90", "B:0000", "0A"; a blank line gives no fields.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find(' '), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return fields;
}

bool takes_loopback(std::string_view address) {
    return address == kLoopback4 || address == kAny4 || address == kAny6 || address == kMappedLoopback6;
}

// sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
std::optional<Listener> listener_in(std::string_view table, std::uint16_t port) {
    // The tables print ports as four uppercase hex digits: 8080 gives "1f90" from to_chars and
    // "1F90" after upper-casing, while 80 gives "50", padded to "0050".
    std::array<char, 8> port_text{};
    const auto [end, error] = std::to_chars(port_text.data(), port_text.data() + port_text.size(), port, 16);
    std::string wanted_port(port_text.data(), end);
    for (char& c : wanted_port) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    wanted_port.insert(0, 4 - std::min<std::size_t>(4, wanted_port.size()), '0');

    while (!table.empty()) {
        const std::size_t line_end = std::min(table.find('\n'), table.size());
        const auto fields = fields_of(table.substr(0, line_end));
        // Steps past the newline, or to the end when the last line has none.
        table.remove_prefix(std::min(line_end + 1, table.size()));
        // The heading row and short rows are skipped; field 3 is the state, field 7 the uid and
        // field 9 the inode.
        if (fields.size() < 10 || fields[3] != kListenState) continue;
        const std::string_view local = fields[1];
        const std::size_t colon = local.find(':');
        // The port is matched as exact text, which is why it was padded and upper-cased above.
        if (colon == std::string_view::npos || local.substr(colon + 1) != wanted_port) continue;
        if (!takes_loopback(local.substr(0, colon))) continue;
        Listener found;
        const auto [uid_end, uid_error] =
            std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), found.user);
        // A uid that is not wholly digits skips the row rather than ending the search.
        if (uid_error != std::errc{} || uid_end != fields[7].data() + fields[7].size()) continue;
        found.inode = fields[9];
        return found;
    }
    return std::nullopt;
}

std::string account_name(std::uint32_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A fixed buffer: when the entry does not fit or no account has this ID, the numeric form is
    // returned instead.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "user ID " + std::to_string(uid);
}

// The process that holds socket `inode`. Only processes whose descriptors we
// may read are looked at: our own user's (every one for root).
void find_process(const std::string& inode, PortHolder& holder) {
    const std::string link = "socket:[" + inode + "]";
    std::error_code error;
    // Errors opening /proc or a process's fd folder leave those loops empty rather than throwing,
    // and an unreadable link reads as an empty path that never matches.
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        std::uint32_t pid = 0;
        const auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parse_error != std::errc{} || end != name.data() + name.size()) continue;
        std::error_code fd_error;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_error)) {
            std::error_code link_error;
            if (std::filesystem::read_symlink(fd.path(), link_error) != link) continue;
            holder.process = pid;
            // The first matching descriptor decides; an unreadable exe link leaves the program
            // name empty.
            holder.program = std::filesystem::read_symlink(process.path() / "exe", link_error).filename().string();
            // A program replaced while it runs (by a package upgrade) is
            // shown with this mark.
            constexpr std::string_view kReplaced = " (deleted)";
            if (holder.program.ends_with(kReplaced)) holder.program.resize(holder.program.size() - kReplaced.size());
            return;
        }
    }
}

}  // namespace

std::optional<PortHolder> loopback_port_holder(std::uint16_t port) {
    std::optional<Listener> listener = listener_in(read_proc_file("/proc/net/tcp"), port);
    // The IPv4 table is searched first, so its listener wins when both tables have one.
    if (!listener) listener = listener_in(read_proc_file("/proc/net/tcp6"), port);
    if (!listener) return std::nullopt;
    PortHolder holder;
    holder.same_user = listener->user == ::geteuid();
    holder.user = account_name(listener->user);
    // Root may read every process's descriptors; anyone else only scans when the listener is its
    // own user's.
    if (holder.same_user || ::geteuid() == 0) find_process(listener->inode, holder);
    return holder;
}

}  // namespace gridkey::platform
