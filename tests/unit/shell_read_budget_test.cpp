/*
 * Tests ReadBudget, a shared byte count that grants each reservation whole or not at all up to a
 * fixed total and takes back what is released. It also tests ReadBufferShare, which draws from
 * such a budget only the part of one connection's read buffer past the free allowance
 * kFreeReadBufferBytes. The tests go from single-thread arithmetic, to threads racing for the
 * budget's last bytes, to two shares drawing on one budget and returning all of it when they end.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/http_limits.h"
#include "shell/read_budget.h"

namespace gridkey::shell {
namespace {

TEST(ReadBudget, ReservesAllOrNothingAndTakesBackWhatIsReleased) {
    ReadBudget budget(1000);
    EXPECT_TRUE(budget.try_reserve(600));
    EXPECT_FALSE(budget.try_reserve(401));  // past the budget: nothing taken
    EXPECT_EQ(budget.in_use(), 600u);
    EXPECT_TRUE(budget.try_reserve(400));  // exactly to the end
    EXPECT_FALSE(budget.try_reserve(1));
    // Releasing 600 of the 1000 in use leaves 400, so 600 fits again and fills the budget exactly
    // once more.
    budget.release(600);
    EXPECT_EQ(budget.in_use(), 400u);
    EXPECT_TRUE(budget.try_reserve(600));
    EXPECT_FALSE(budget.try_reserve(1));
    budget.release(1000);
    EXPECT_EQ(budget.in_use(), 0u);
    // A request larger than the whole total is refused even on an empty budget, while a zero-byte
    // request fits.
    EXPECT_FALSE(budget.try_reserve(1001));
    EXPECT_TRUE(budget.try_reserve(0));
}

TEST(ReadBudget, ThreadsRacingForTheLastBytesNeverOverdrawIt) {
    constexpr std::size_t kPiece = 64;
    constexpr std::size_t kPieces = 1000;
    constexpr int kThreads = 4;
    // Twenty rounds give the race more chances to hit a bad interleaving.
    for (int round = 0; round < 20; ++round) {
        // 64 × 1000 = 64000 bytes, so exactly kPieces pieces fit, while four threads make 4000
        // attempts and 3000 of them must fail.
        ReadBudget budget(kPiece * kPieces);
        std::atomic<std::size_t> granted{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // Each thread asks for the whole budget, so they all meet at its end.
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (std::size_t i = 0; i < kPieces; ++i) granted += budget.try_reserve(kPiece);
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        // Each granted reservation adds one; more than kPieces means an overdraw, and fewer means
        // a refused attempt left bytes taken.
        ASSERT_EQ(granted.load(), kPieces) << "round " << round;
        ASSERT_EQ(budget.in_use(), budget.total());

        threads.clear();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&budget, t] {
                // Thread t releases for i = t, t+4, t+8 and so on, so the four threads together
                // give back exactly kPieces pieces at the same time.
                for (std::size_t i = t; i < kPieces; i += kThreads) budget.release(kPiece);
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(budget.in_use(), 0u) << "round " << round;
    }
}

TEST(ReadBufferShare, ReservesOnlyBeyondTheFreeAllowanceAndGivesBackOnShrinkAndEnd) {
    ReadBudget budget(64 * 1024);
    {
        ReadBufferShare share(budget);
        // A fresh share already allows the free allowance without taking anything from the budget.
        EXPECT_EQ(share.allowed(), kFreeReadBufferBytes);
        EXPECT_TRUE(share.allow(kFreeReadBufferBytes));
        EXPECT_EQ(budget.in_use(), 0u);

        // Only the 10000 bytes past the free allowance are reserved.
        EXPECT_TRUE(share.allow(kFreeReadBufferBytes + 10'000));
        EXPECT_EQ(share.reserved(), 10'000u);
        EXPECT_EQ(share.allowed(), kFreeReadBufferBytes + 10'000);
        EXPECT_TRUE(share.allow(kFreeReadBufferBytes + 5'000));  // already covered: nothing more taken
        EXPECT_EQ(budget.in_use(), 10'000u);

        // Refused: what was reserved stays, nothing more is taken.
        EXPECT_FALSE(share.allow(kFreeReadBufferBytes + 100'000));
        EXPECT_EQ(share.reserved(), 10'000u);
        EXPECT_EQ(budget.in_use(), 10'000u);

        // Shrinking to 4000 past the allowance returns 6000 of the 10000 reserved.
        share.shrink_to(kFreeReadBufferBytes + 4'000);
        EXPECT_EQ(budget.in_use(), 4'000u);
        share.shrink_to(kFreeReadBufferBytes + 8'000);  // shrinking never takes
        EXPECT_EQ(budget.in_use(), 4'000u);
        // Shrinking below the free allowance gives back all that was reserved.
        share.shrink_to(100);
        EXPECT_EQ(share.reserved(), 0u);
        EXPECT_EQ(budget.in_use(), 0u);

        ReadBufferShare other(budget);
        EXPECT_TRUE(share.allow(kFreeReadBufferBytes + 40'000));
        // share holds 40000 of 65536, so 30000 more would reach 70000 and is refused, while 24000
        // brings the total to 64000.
        EXPECT_FALSE(other.allow(kFreeReadBufferBytes + 30'000));  // the two share one budget
        EXPECT_TRUE(other.allow(kFreeReadBufferBytes + 24'000));
        EXPECT_EQ(budget.in_use(), 64'000u);
    }
    EXPECT_EQ(budget.in_use(), 0u);  // both gave everything back when they ended
}

}  // namespace
}  // namespace gridkey::shell
