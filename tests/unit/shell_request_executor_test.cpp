/*
 * Tests RequestExecutor, which runs submitted Work one call at a time on its own thread against
 * the Session it was given. It keeps a bounded queue of calls not yet started and lets a queued
 * call be withdrawn. It runs the Reply a call returns on that same thread until replies are
 * closed. Gate parks the executor's thread inside one call so the queue can be filled without
 * relying on timing, and recorder logs which calls ran. Each test reads its results only after a
 * future confirms the call ran.
 */
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/request_executor.h"

namespace gridkey::shell {
namespace {

// Holds the request thread inside one call until released.
class Gate {
public:
    // Calls run one at a time, so everything submitted after this Work stays queued until
    // release(). One Gate serves one holder, since each promise can be set only once.
    RequestExecutor::Work holder() {
        return [this](requests::Session&) -> RequestExecutor::Reply {
            entered_.set_value();
            released_.wait();
            return {};
        };
    }
    // A promise's future can be taken only once, so this is called once per Gate.
    void wait_until_entered() { entered_.get_future().wait(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> entered_;
    std::promise<void> release_;
    // Declared after release_, so release_ is built first and its future can be taken here.
    std::shared_future<void> released_ = release_.get_future().share();
};

// Records that it ran, then reports through `done`.
RequestExecutor::Work recorder(std::vector<int>& ran, int id, std::promise<void>* done = nullptr) {
    // ran is captured by reference and written on the executor thread. Callers read it only after
    // waiting on a future the call set, which orders the writes before the reads.
    return [&ran, id, done](requests::Session&) -> RequestExecutor::Reply {
        ran.push_back(id);
        if (done) done->set_value();
        return {};
    };
}

TEST(RequestExecutor, RunsCallsInOrderOnOneThreadThatOwnsTheSession) {
    RequestExecutor executor(requests::signed_out_session());
    std::vector<std::thread::id> threads(3);
    std::vector<const requests::Session*> sessions(3);
    std::vector<std::promise<int>> order(3);
    std::atomic<int> count{0};

    // Submitted from three threads in turn.
    for (int i = 0; i < 3; ++i) {
        // Each submitting thread is joined before the next starts, which fixes the submission
        // order.
        std::thread([&, i] {
            ASSERT_TRUE(executor.try_submit([&, i](requests::Session& session) -> RequestExecutor::Reply {
                threads[i] = std::this_thread::get_id();
                sessions[i] = &session;
                // count rises on the executor thread, so the values 1, 2, 3 show the calls ran in
                // submission order.
                order[i].set_value(++count);
                return {};
            }));
        }).join();
    }
    std::vector<int> seen;
    for (auto& o : order) seen.push_back(o.get_future().get());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    // The calls ran off the test's thread, on one thread and with one Session object.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(sessions[0], sessions[1]);
    EXPECT_EQ(sessions[1], sessions[2]);
}

TEST(RequestExecutor, RefusesPastTheBoundUntilCallsHaveStarted) {
    RequestExecutor executor(requests::signed_out_session(), 2);
    Gate gate;
    ASSERT_TRUE(executor.try_submit(gate.holder()));
    gate.wait_until_entered();  // the call in progress does not count

    std::vector<int> ran;
    std::promise<void> last_done;
    EXPECT_TRUE(executor.try_submit(recorder(ran, 1)));
    EXPECT_TRUE(executor.try_submit(recorder(ran, 2, &last_done)));
    // With the bound at 2 and both slots queued, a third call is refused; the call already running
    // is not counted.
    EXPECT_FALSE(executor.try_submit(recorder(ran, 3)));
    EXPECT_EQ(executor.queued(), 2u);

    gate.release();
    // Calls run in order, so once the second has run the first has too.
    last_done.get_future().wait();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    std::promise<void> again;
    // The queue has drained, so a new call is taken again.
    EXPECT_TRUE(executor.try_submit(recorder(ran, 4, &again)));
    again.get_future().wait();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
}

TEST(RequestExecutor, WithdrawnCallNeverRunsAndFreesWhatItHeldAtOnce) {
    RequestExecutor executor(requests::signed_out_session(), 4);
    Gate gate;
    const auto running = executor.try_submit(gate.holder());
    ASSERT_TRUE(running);
    gate.wait_until_entered();

    std::vector<int> ran;
    auto held = std::make_shared<std::string>(100'000, 'x');
    const std::weak_ptr<std::string> watch = held;
    // After the move, the lambda holds the only strong reference. watch expiring therefore shows
    // that withdraw itself destroyed the Work, not the later draining of the queue.
    const auto withdrawn = executor.try_submit([&ran, held = std::move(held)](requests::Session&) -> RequestExecutor::Reply {
        ran.push_back(1);
        return {};
    });
    std::promise<void> done;
    ASSERT_TRUE(withdrawn);
    ASSERT_TRUE(executor.try_submit(recorder(ran, 2, &done)));

    EXPECT_FALSE(executor.withdraw(*running));  // already started
    EXPECT_TRUE(executor.withdraw(*withdrawn));
    EXPECT_TRUE(watch.expired());
    // A second withdrawal of the same call finds nothing, and only the recorder stays queued.
    EXPECT_FALSE(executor.withdraw(*withdrawn));
    EXPECT_EQ(executor.queued(), 1u);

    gate.release();
    done.get_future().wait();
    EXPECT_EQ(ran, (std::vector<int>{2}));
}

TEST(RequestExecutor, RepliesRunUntilClosedWhileCallsStillRun) {
    RequestExecutor executor(requests::signed_out_session());
    std::promise<std::thread::id> replied;
    std::promise<std::thread::id> worked;
    ASSERT_TRUE(executor.try_submit([&](requests::Session&) -> RequestExecutor::Reply {
        worked.set_value(std::this_thread::get_id());
        return [&] { replied.set_value(std::this_thread::get_id()); };
    }));
    // Both futures carry an executor thread id, so the Reply ran on the thread that ran its call.
    EXPECT_EQ(replied.get_future().get(), worked.get_future().get());

    executor.close_replies();
    std::atomic<bool> reply_ran{false};
    std::promise<void> second_ran;
    ASSERT_TRUE(executor.try_submit([&](requests::Session&) -> RequestExecutor::Reply {
        second_ran.set_value();
        return [&] { reply_ran = true; };
    }));
    second_ran.get_future().wait();
    std::promise<void> drained;  // calls run in order: once this one ran, the reply above was dropped
    ASSERT_TRUE(executor.try_submit([&](requests::Session&) -> RequestExecutor::Reply {
        drained.set_value();
        return {};
    }));
    drained.get_future().wait();
    // After close_replies, calls still run but the Reply they return is dropped.
    EXPECT_FALSE(reply_ran);
}

}  // namespace
}  // namespace gridkey::shell
