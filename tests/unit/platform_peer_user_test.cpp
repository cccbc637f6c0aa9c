/*
 * Tests the ways of finding which user owns the far end of a loopback TCP connection:
 * peer_is_same_user on an accepted socket, and peer_owner_by_netlink and peer_owner_in_tcp_table
 * on the connection's addresses and ports. LoopbackPair listens on a free loopback port and
 * accepts connections made from this process or from a forked child running as another user. It
 * then reports the accepted socket's two ends. The table parser is also fed hand-written rows.
 */
#include <cstdio>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/peer_user.h"
#include "platform/peer_user_linux.h"

namespace gridkey::platform {
namespace {

// A loopback listener on a free port, and the connections it accepts.
class LoopbackPair {
public:
    // Binding with port 0 lets the system pick a free port; getsockname then reads it back into
    // address_ for later connects.
    LoopbackPair() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        address_ = address;
    }
    // Descriptors still at -1 were never opened and are skipped.
    ~LoopbackPair() {
        for (const int fd : {listener_, client_, accepted_})
            if (fd >= 0) ::close(fd);
    }

    // Connects from this process; returns our end of the accepted connection.
    int connect_here() {
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(client_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0);
        return accept_one();
    }

    // Connects from a child process that first becomes `uid`, and keeps the
    // connection open until our end closes.
    int connect_as(uid_t uid) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Groups and group id are dropped while still root, since after setuid the process can
            // no longer change them. Exit codes 2 and 3 tell a failed identity change from a
            // failed connect.
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) ::_exit(3);
            char byte;
            (void)::read(fd, &byte, 1);
            ::_exit(0);
        }
        child_ = child;
        return accept_one();
    }

    // Closing the accepted end ends the child's read, so it can exit and be reaped. Returns its
    // wait status.
    int wait_child() {
        ::close(accepted_);
        accepted_ = -1;
        int status = 0;
        ::waitpid(child_, &status, 0);
        return status;
    }

    TcpEnds ends() const {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t size = sizeof local;
        ::getsockname(accepted_, reinterpret_cast<sockaddr*>(&local), &size);
        size = sizeof peer;
        ::getpeername(accepted_, reinterpret_cast<sockaddr*>(&peer), &size);
        // Addresses and ports stay in network byte order, as the socket calls return them.
        return {local.sin_addr.s_addr, local.sin_port, peer.sin_addr.s_addr, peer.sin_port};
    }

private:
    int accept_one() {
        accepted_ = ::accept(listener_, nullptr, nullptr);
        EXPECT_GE(accepted_, 0);
        return accepted_;
    }

    int listener_ = -1;
    int client_ = -1;
    int accepted_ = -1;
    pid_t child_ = -1;
    sockaddr_in address_{};
};

constexpr uid_t kNobody = 65534;

TEST(PeerUser, OwnClientIsTheSameUserByEitherWayOfAsking) {
    LoopbackPair pair;
    const int connection = pair.connect_here();
    EXPECT_TRUE(peer_is_same_user(connection));

    const PeerOwner by_netlink = peer_owner_by_netlink(pair.ends());
    ASSERT_TRUE(by_netlink.answered) << "no sock_diag here; only the table below is checked";
    EXPECT_EQ(by_netlink.user, ::geteuid());
    std::string table;
    FILE* file = std::fopen("/proc/net/tcp", "r");
    ASSERT_NE(file, nullptr);
    // Reads the whole table as text for the parser to search.
    for (int c; (c = std::fgetc(file)) != EOF;) table += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(peer_owner_in_tcp_table(table, pair.ends()).user, ::geteuid());
}

TEST(PeerUser, ClientOfAnotherUserIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
    LoopbackPair pair;
    const int connection = pair.connect_as(kNobody);
    EXPECT_FALSE(peer_is_same_user(connection));
    EXPECT_EQ(peer_owner_by_netlink(pair.ends()).user, kNobody);
    const int status = pair.wait_child();
    // Exit status 0 means the child connected and its read ended when our end closed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PeerUser, ReadsTheOwnerOfTheExactConnectionFromTheTable) {
    // 127.0.0.1:40000 -> 127.0.0.1:7705 is the peer's socket of our
    // connection 127.0.0.1:7705 <- 127.0.0.1:40000; the kernel prints the
    // address as a host-order number and the port in hexadecimal.
    const TcpEnds ends{htonl(INADDR_LOOPBACK), htons(7705), htonl(INADDR_LOOPBACK), htons(40000)};
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Builds a row in the header's column layout: local and remote address, state, queues, the
    // uid, and the inode two fields after it.
    const auto row = [](const char* local, const char* remote, const char* uid, const char* inode) {
        return std::string("   0: ") + local + " " + remote + " 01 00000000:00000000 00:00000000 00000000  " + uid +
               "        0 " + inode + " 1 0000000000000000 20 4 30 10 -1\n";
    };
    const struct {
        const char* what;
        std::string table;
        std::optional<std::uint32_t> user;
    } cases[] = {
        {"the peer's row", header + row("0100007F:1E19", "0100007F:9C40", "0", "111") +
                               row("0100007F:9C40", "0100007F:1E19", "1000", "222"), 1000},
        {"our own row alone", header + row("0100007F:1E19", "0100007F:9C40", "0", "111"), std::nullopt},
        {"closed socket (no inode)", header + row("0100007F:9C40", "0100007F:1E19", "0", "0"), std::nullopt},
        {"another port", header + row("0100007F:9C41", "0100007F:1E19", "1000", "222"), std::nullopt},
        {"empty table", "", std::nullopt},
        {"torn row", header + "   0: 0100007F:9C40 0100007F:1E19 01\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // Only a row whose local end is the peer's port 9C40 (40000) and whose remote end is 1E19
        // (7705), with a nonzero inode, gives a user. Every case still counts as answered, with
        // user empty when no row matches.
        const PeerOwner owner = peer_owner_in_tcp_table(c.table, ends);
        EXPECT_TRUE(owner.answered) << c.what;
        EXPECT_EQ(owner.user, c.user) << c.what;
    }
}

}  // namespace
}  // namespace gridkey::platform
