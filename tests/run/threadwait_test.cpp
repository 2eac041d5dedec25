#include "run/runstate.h"
#include "run/runworker.h"
#include "run/threadwait.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

// A body that does not end: the wait gives up at its limit, however long the
// body goes on, and serves the event loop meanwhile. The body ends only once
// the test lets it, so a wait that returns gave up, and not before its limit
// (less the grain of a coarse timer).
TEST(ThreadWait, GivesUpAtItsLimitOnABodyThatDoesNotEnd)
{
    RunState state;
    QSemaphore release;
    RunWorker worker("stuck", state, [&release] { release.acquire(); });
    ASSERT_TRUE(state.begin());
    ASSERT_TRUE(worker.launch());

    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(run::waitForThreads({&worker}, 200ms));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(served);
    EXPECT_TRUE(worker.isRunning());

    release.release();
    EXPECT_TRUE(run::waitForThreads({&worker}, 10s));
    EXPECT_TRUE(state.boliao());
}

TEST(ThreadWait, ReturnsOnceTheLastThreadEnds)
{
    RunState state;
    QSemaphore release;
    RunWorker quick("quick", state, [] {});
    RunWorker slower("slower", state, [&release] { release.acquire(); });
    ASSERT_TRUE(quick.launch());
    ASSERT_TRUE(slower.launch());
    QTimer::singleShot(50, [&release] { release.release(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(run::waitForThreads({&quick, &slower}, 20s));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(quick.isRunning());
    EXPECT_FALSE(slower.isRunning());
    // Nothing running: at once.
    EXPECT_TRUE(run::waitForThreads({&quick, &slower}, 0ms));
}

// A body given at launch holds its run's inputs only while it runs.
TEST(RunWorker, ABodyGivenAtLaunchIsDroppedWhenItEnds)
{
    RunState state;
    RunWorker worker("once", state, {});
    auto inputs = std::make_shared<QString>("password");
    std::weak_ptr<QString> held = inputs;
    QString seen;
    ASSERT_TRUE(worker.launch([inputs, &seen] { seen = *inputs; }));
    inputs.reset();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_EQ(seen, "password");
    EXPECT_TRUE(held.expired());
}
