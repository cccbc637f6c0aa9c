/*
 * Checks that open_tcp_socket and accept_connection make sockets that child processes do not
 * inherit. Also checks that accept_connection reports an empty backlog through the error code as
 * would-block.
 */
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sockets.h"

namespace gridkey::platform {
namespace {

TEST(Sockets, ListeningAndAcceptedSocketsStayWithThisProcess) {
    std::error_code error;
    const SocketHandle listener = open_tcp_socket(error);
    ASSERT_NE(listener, kNoSocket) << error.message();
    EXPECT_FALSE(inherited_by_children(listener));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Here the handle is the descriptor itself, so it goes straight to the POSIX calls.
    const int fd = static_cast<int>(listener);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Non-blocking, so the accept below returns at once instead of hanging the test.
    ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);

    // Nothing pending yet: the would-block answer, not a failure.
    EXPECT_EQ(accept_connection(listener, error), kNoSocket);
    EXPECT_EQ(error, std::errc::operation_would_block);

    // A socket made the ordinary way is inherited: what the check looks for.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_TRUE(inherited_by_children(client));
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Clearing the earlier would-block keeps it from being read as this accept's error.
    error.clear();
    const SocketHandle accepted = accept_connection(listener, error);
    ASSERT_NE(accepted, kNoSocket) << error.message();
    EXPECT_FALSE(inherited_by_children(accepted));

    close_socket(accepted);
    ::close(client);
    close_socket(listener);
}

}  // namespace
}  // namespace gridkey::platform
