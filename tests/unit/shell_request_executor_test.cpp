#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/request_executor.h"

namespace gridkey::shell {
namespace {

TEST(RequestExecutor, RunsWorkInOrderOnOneThreadThatOwnsTheSession) {
    RequestExecutor executor(requests::signed_out_session());
    std::vector<std::thread::id> threads(3);
    std::vector<std::promise<int>> seen(3);

    // Submitted from three threads; each call sees the changes of the ones before.
    for (int i = 0; i < 3; ++i) {
        std::thread([&, i] {
            executor.submit([&, i](requests::Session& session) {
                threads[i] = std::this_thread::get_id();
                session.extension_ver += 1;
                seen[i].set_value(static_cast<int>(session.extension_ver));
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
    requests::Session before = requests::signed_out_session();
    before.user_id = "before";
    RequestExecutor executor(before);
    executor.submit([](requests::Session& session) {
        session.user_id = "changed";
        throw std::runtime_error("command failed");
    });
    std::promise<std::string> after;
    executor.submit([&](requests::Session& session) { after.set_value(session.user_id); });
    EXPECT_EQ(after.get_future().get(), "changed");
}

}  // namespace
}  // namespace gridkey::shell
