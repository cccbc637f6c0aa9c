/*
 * Finds who owns the peer's end of an IPv4 connection on this machine. The connection's two ends
 * are read from the socket, and the peer's socket is looked up through the kernel's sock_diag
 * netlink interface. Only when that gives no answer is /proc/net/tcp read and searched for the
 * same ends. Both lookups yield a PeerOwner: `answered` says whether the lookup gave an answer,
 * and `user` holds the owning uid if one was found. The peer counts as the same user only when a
 * uid is found and it equals this process's effective uid.
 */
#include "platform/peer_user.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/peer_user_linux.h"

namespace gridkey::platform {
namespace {

class Descriptor {
public:
    // Closes the descriptor when destroyed. A negative fd, such as a failed socket call returns,
    // is left alone.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<TcpEnds> ends_of(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    // If either end is not IPv4, the result is nullopt.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    // Addresses and ports stay in network byte order, as the socket calls return them.
    return TcpEnds{local.sin_addr.s_addr, local.sin_port, peer.sin_addr.s_addr, peer.sin_port};
}

// Both columns as the kernel prints them: the address as the 32-bit value
// in host order, the port in host order.
std::string table_address(std::uint32_t address, std::uint16_t port) {
    std::array<char, 16> text{};
    // The address is printed without conversion and the port through ntohs, so port 8080 prints as
    // 1F90.
    std::snprintf(text.data(), text.size(), "%08X:%04X", address, ntohs(port));
    return text.data();
}

std::string_view next_field(std::string_view& line) {
    // Skips leading spaces and cuts the field at the next space. When no field is left, the result
    // is empty and the line is emptied.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

template <typename Number>
std::optional<Number> decimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters or overflow give nullopt, so text like 12x is rejected.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

PeerOwner peer_owner_by_netlink(const TcpEnds& ends) {
    const Descriptor link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (link.get() < 0) return {};

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
    question.header.nlmsg_seq = 1;
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so the socket is found whatever its TCP state.
    question.request.idiag_states = ~0u;
    // The peer's socket: its source is the peer's end, its destination ours.
    question.request.id.idiag_src[0] = ends.peer_address;
    question.request.id.idiag_sport = ends.peer_port;
    question.request.id.idiag_dst[0] = ends.local_address;
    question.request.id.idiag_dport = ends.local_port;
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.get(), &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof question))
        return {};

    // The kernel answers while sending, so the answer is already queued.
    alignas(nlmsghdr) std::array<char, 8192> answer{};
    // With MSG_DONTWAIT, an empty queue makes received zero or less, and the result is no answer
    // rather than a hang.
    const ssize_t received = ::recv(link.get(), answer.data(), answer.size(), MSG_DONTWAIT);
    if (received <= 0) return {};
    int left = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_seq != question.header.nlmsg_seq) continue;
        if (message->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // No such socket is an answer; anything else means the interface
            // is missing (no diagnostic module) or refused.
            const bool answered = message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT;
            // ENOENT gives answered with no user, so the caller does not fall back to the table.
            return {answered, std::nullopt};
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return {};
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        // A socket reported with inode 0 counts as answered, but with no user.
        if (found->idiag_inode == 0) return {true, std::nullopt};
        return {true, found->idiag_uid};
    }
    return {};
}

PeerOwner peer_owner_in_tcp_table(std::string_view table, const TcpEnds& ends) {
    // The peer's socket lists the peer in its local column and this end in its remote column.
    const std::string peer_column = table_address(ends.peer_address, ends.peer_port);
    const std::string local_column = table_address(ends.local_address, ends.local_port);
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        std::string_view line = table.substr(0, end);
        // Drops the line and its newline. The min keeps a last line with no newline from running
        // past the end.
        table.remove_prefix(std::min(end + 1, table.size()));
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::array<std::string_view, 10> fields{};
        for (auto& field : fields) field = next_field(line);
        // A short line leaves empty fields, which never match the columns.
        if (fields[1] != peer_column || fields[2] != local_column) continue;
        const auto inode = decimal<unsigned long long>(fields[9]);
        // A matched row with an unreadable or zero inode is answered with no user.
        if (!inode || *inode == 0) return {true, std::nullopt};
        return {true, decimal<std::uint32_t>(fields[7])};
    }
    // Reaching the end means there is no such socket: answered, with no user.
    return {true, std::nullopt};
}

namespace {

// Files under /proc report no size; read until the end.
std::optional<std::string> read_proc_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not an error; only a bad stream is.
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

bool peer_is_same_user(SocketHandle connection) {
    const auto ends = ends_of(static_cast<int>(connection));
    if (!ends) return false;
    PeerOwner owner = peer_owner_by_netlink(*ends);
    if (!owner.answered) {
        // The table is read only when netlink gave no answer. If the file cannot be read, owner
        // stays unanswered and has no user.
        if (const auto table = read_proc_file("/proc/net/tcp")) owner = peer_owner_in_tcp_table(*table, *ends);
    }
    // If neither lookup found a user, the peer is not the same user.
    return owner.user && *owner.user == ::geteuid();
}

}  // namespace gridkey::platform
