#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/request_executor.h"

namespace gridkey::shell {
namespace {

TEST(RequestExecutor, RunsWorkInOrderOnOneThreadThatOwnsTheSession) {
    RequestExecutor executor(Json{{"count", 0}});
    std::vector<std::thread::id> threads(3);
    std::vector<std::promise<int>> seen(3);

    // Submitted from three threads; each call sees the changes of the ones before.
    for (int i = 0; i < 3; ++i) {
        std::thread([&, i] {
            executor.submit([&, i](requests::Session& session) {
                threads[i] = std::this_thread::get_id();
                session["count"] = session["count"].get<int>() + 1;
                seen[i].set_value(session["count"].get<int>());
            });
        }).join();
    }
    std::vector<int> counts;
    for (auto& s : seen) counts.push_back(s.get_future().get());
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(RequestExecutor, ThrowingWorkLeavesTheThreadServing) {
    RequestExecutor executor(Json{{"kept", "before"}});
    executor.submit([](requests::Session& session) {
        session["kept"] = "changed";
        throw std::runtime_error("command failed");
    });
    std::promise<std::string> after;
    executor.submit([&](requests::Session& session) { after.set_value(session["kept"].get<std::string>()); });
    EXPECT_EQ(after.get_future().get(), "changed");
}

}  // namespace
}  // namespace gridkey::shell
