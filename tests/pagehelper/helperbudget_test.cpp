// The one memory budget of the page helpers: shares are given while there is
// room, requests without room wait in turn and are asked of idle holders, a
// request larger than the whole waits to be alone, and a cancelled wait takes
// nothing.

#include "pagehelper/helperbudget.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using platform::HelperBudget;
using namespace std::chrono_literals;

namespace
{

// Waits until `done` is ready, for a few seconds at most.
template <typename T> bool readySoon(const std::future<T> &done)
{
    return done.wait_for(5s) == std::future_status::ready;
}

template <typename T> bool stillWaiting(const std::future<T> &done)
{
    return done.wait_for(150ms) == std::future_status::timeout;
}

} // namespace

TEST(HelperBudget, SharesAreGivenWhileThereIsRoomAndAtMostTheWhole)
{
    HelperBudget budget(100);
    struct Case {
        const char *what;
        qint64 take;
        qint64 taken; // -1: tryTake refuses
        qint64 used;
    };
    const Case cases[] = {
        {"a share", 30, 30, 30},       {"another", 50, 50, 80},      {"more than is left", 30, -1, 80},
        {"what is left", 20, 20, 100}, {"nothing more", 1, -1, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(budget.tryTake(c.take), c.taken >= 0);
        EXPECT_EQ(budget.used(), c.used);
    }
    budget.give(100);
    EXPECT_EQ(budget.used(), 0);
    // More than the whole is the whole, taken alone.
    EXPECT_EQ(budget.take(250), 100);
    EXPECT_FALSE(budget.tryTake(1));
    budget.give(100);
}

TEST(HelperBudget, RequestsWithoutRoomWaitInTurnAndNoLaterOneGoesFirst)
{
    HelperBudget budget(100);
    ASSERT_EQ(budget.take(90), 90);
    auto big = std::async(std::launch::async, [&] { return budget.take(60); });
    ASSERT_TRUE(stillWaiting(big));
    // Room for a small one, but the big one came first.
    EXPECT_FALSE(budget.tryTake(10));
    auto small = std::async(std::launch::async, [&] { return budget.take(10); });
    EXPECT_TRUE(stillWaiting(small));
    budget.give(50);
    ASSERT_TRUE(readySoon(big));
    EXPECT_EQ(big.get(), 60);
    EXPECT_EQ(budget.used(), 100);
    EXPECT_TRUE(stillWaiting(small));
    budget.give(60);
    ASSERT_TRUE(readySoon(small));
    EXPECT_EQ(small.get(), 10);
    EXPECT_EQ(budget.used(), 50);
    budget.give(50);
}

TEST(HelperBudget, AWaitAsksIdleHoldersToGiveBackAndACancelledWaitTakesNothing)
{
    HelperBudget budget(100);
    ASSERT_EQ(budget.take(70), 70);
    std::atomic<int> asked = 0;
    std::atomic<bool> idleHolds = true;
    const int shedder = budget.addShedder([&] {
        ++asked;
        if (idleHolds.exchange(false))
            budget.give(70);
    });
    // An idle holder's share makes room for the one that waits.
    EXPECT_EQ(budget.take(80), 80);
    EXPECT_GE(asked.load(), 1);

    // Nothing more to give back: the wait goes on until it is called off.
    std::atomic<bool> cancel = false;
    auto waiting = std::async(std::launch::async, [&] { return budget.take(50, &cancel); });
    ASSERT_TRUE(stillWaiting(waiting));
    cancel = true;
    ASSERT_TRUE(readySoon(waiting));
    EXPECT_EQ(waiting.get(), -1);
    EXPECT_EQ(budget.used(), 80);
    // The request after it is not held up by it.
    EXPECT_TRUE(budget.tryTake(20));
    budget.removeShedder(shedder);
    budget.give(100);
}
