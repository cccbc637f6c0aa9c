// Connections under a small read budget: which heads are served, which are
// refused with 503, and that every byte taken from the budget comes back.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "shell/http_limits.h"
#include "shell_running_listener.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A GET /share_key head of about `fill` bytes; unfinished heads lack the
// blank line that ends them.
std::string head_of(std::size_t fill, bool finished = true) {
    std::string head = "GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\nX-Fill: " + std::string(fill, 'f');
    return finished ? head + "\r\n\r\n" : head;
}

void send(tcp::socket& socket, const std::string& data) {
    boost::system::error_code ignored;  // a refused head may be cut off
    asio::write(socket, asio::buffer(data), ignored);
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The refusal: 503, empty, no cross-origin header, and the connection closed.
void expect_refused(asio::io_context& loop, tcp::socket& socket) {
    const Received head = read_until(loop, socket, "\r\n\r\n");
    EXPECT_TRUE(head.text.starts_with("HTTP/1.1 503 ")) << head.text.substr(0, 40);
    EXPECT_NE(head.text.find("content-length: 0\r\n"), std::string::npos) << head.text;
    EXPECT_EQ(head.text.find("access-control-allow-origin"), std::string::npos) << head.text;
    const Received rest = read_until(loop, socket, "never sent");
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.text, "");
}

void expect_served(asio::io_context& loop, tcp::socket& socket) {
    const Received answer = read_until(loop, socket, "\r\n\r\nKEY");
    EXPECT_TRUE(answer.text.starts_with("HTTP/1.1 200 ")) << answer.text.substr(0, 40);
    EXPECT_TRUE(answer.text.ends_with("\r\n\r\nKEY")) << answer.text.substr(0, 40);
}

struct BudgetCase {
    std::size_t fill;    // bytes of the head's filler field
    std::size_t budget;  // shared bytes beyond each connection's free allowance
    bool served;
};

// The buffer grows by doubling what it holds, so a head of n bytes past
// the free allowance takes at least n and at most 2n (or the largest head).
const BudgetCase kBudgetCases[] = {
    {100, 0, true},
    {12'000, 0, true},  // within the free allowance, however empty the budget
    {20'000, 0, false},
    {20'000, 2 * 1024, false},
    {20'000, 40'000 - kFreeReadBufferBytes, true},
    {100'000, 64 * 1024, false},
    {100'000, kMaxReadBufferBytes - kFreeReadBufferBytes, true},
};

TEST(ConnectionReadBudget, HeadsPastTheFreeAllowanceAreServedOnlyWithRoomInTheBudget) {
    for (const BudgetCase& c : kBudgetCases) {
        SCOPED_TRACE("fill " + std::to_string(c.fill) + ", budget " + std::to_string(c.budget));
        RunningListener running(1, 8, c.budget);
        asio::io_context loop;
        tcp::socket client = connect_to(loop, running.port);
        send(client, head_of(c.fill));
        if (!c.served) {
            expect_refused(loop, client);
        } else {
            expect_served(loop, client);
            // Kept open for the next request, but holding no more than the
            // free allowance once the head has been answered.
            EXPECT_TRUE(eventually([&] { return running.read_budget.in_use() == 0; }))
                << running.read_budget.in_use();
            send(client, head_of(10));
            expect_served(loop, client);
        }
        EXPECT_TRUE(eventually([&] { return running.read_budget.in_use() == 0; })) << running.read_budget.in_use();
    }
}

TEST(ConnectionReadBudget, AHeldHeadKeepsLargeHeadsOutUntilItsConnectionCloses) {
    // Room for one largest head; a second head past the free allowance
    // cannot find room while the first is held.
    RunningListener running(2, 8, kMaxReadBufferBytes - kFreeReadBufferBytes);
    asio::io_context loop;
    tcp::socket holder = connect_to(loop, running.port);
    const std::string held = head_of(120 * 1024, false);
    send(holder, held);
    // All of it is buffered: a buffer at least that large is reserved.
    ASSERT_TRUE(eventually([&] { return running.read_budget.in_use() >= held.size() - kFreeReadBufferBytes; }))
        << running.read_budget.in_use();

    tcp::socket refused = connect_to(loop, running.port);
    send(refused, head_of(40'000));
    expect_refused(loop, refused);

    // Small heads need nothing from the budget.
    tcp::socket small = connect_to(loop, running.port);
    send(small, head_of(8'000));
    expect_served(loop, small);

    holder.close();
    ASSERT_TRUE(eventually([&] { return running.read_budget.in_use() == 0; })) << running.read_budget.in_use();
    tcp::socket later = connect_to(loop, running.port);
    send(later, head_of(40'000));
    expect_served(loop, later);
}

}  // namespace
}  // namespace gridkey::shell
