// Ending a child that cannot end: a reader asleep on a share that stopped
// answering (support/failingreads.cpp holds it unreaped, as the kernel holds
// such a reader, until the share is released) is let go, reaped once it
// ends, and nobody waits for it meanwhile.

#include "platform/child.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{

bool letGo(pid_t pid)
{
    for (const pid_t held : platform::childrenLetGo())
        if (held == pid)
            return true;
    return false;
}

// Waits until `done` holds, looking a few times a second; false when a
// minute passed first (a reaper that never reaps).
template <typename Done> bool eventually(Done done)
{
    for (int look = 0; look < 600 && !done(); ++look)
        QThread::msleep(100);
    return done();
}

class StalledChild : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString file;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath("stalled-share.bin");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(200000, 'x'));
        qputenv("FOLVANE_LET_GO_MS", "300");
    }
    void TearDown() override { qunsetenv("FOLVANE_LET_GO_MS"); }

    // A reader of the file 16 KB at a time: it reads the first 64 KB and
    // then sleeps for good.
    QStringList reading() const { return {"if=" + file, "bs=16384", "status=none"}; }
    pid_t startReader(testsupport::FailingShare &share) const
    {
        const pid_t pid = platform::spawnChild("/bin/dd", reading(), {});
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return share.stalled(); }));
        return pid;
    }
};

} // namespace

TEST(EndChild, AChildThatEndsIsReapedWithItsOwnStatus)
{
    const pid_t quick = platform::spawnChild("/bin/sh", {"-c", "exit 7"}, {});
    ASSERT_GT(quick, 0);
    bool reaped = false;
    const platform::ChildEnd ended = platform::endChild(quick, true, [&] { reaped = true; });
    EXPECT_FALSE(ended.letGo);
    ASSERT_TRUE(ended.status.has_value());
    EXPECT_TRUE(WIFEXITED(*ended.status));
    EXPECT_EQ(WEXITSTATUS(*ended.status), 7);
    EXPECT_TRUE(reaped);

    // One that sleeps is killed and reaped; it has no status of its own.
    const pid_t sleeper = platform::spawnChild("/bin/sleep", {"3600"}, {});
    ASSERT_GT(sleeper, 0);
    const platform::ChildEnd killed = platform::endChild(sleeper);
    EXPECT_FALSE(killed.letGo);
    EXPECT_FALSE(killed.status.has_value());
    EXPECT_EQ(testsupport::processState(sleeper), '?');
}

TEST_F(StalledChild, AChildThatCannotEndIsLetGoAndReapedOnceItEnds)
{
    for (const bool patient : {true, false}) {
        SCOPED_TRACE(patient ? "patient" : "at once");
        testsupport::FailingShare one(QStringLiteral("stalled-share"), 65536, true);
        const pid_t reader = startReader(one);
        std::atomic<bool> reaped{false};
        const platform::ChildEnd ended = platform::endChild(
            reader, false, [&] { reaped = true; }, patient);
        // Killed, it cannot end while its read does not return: nobody waits.
        EXPECT_TRUE(ended.letGo);
        EXPECT_FALSE(reaped);
        EXPECT_TRUE(letGo(reader));
        EXPECT_EQ(testsupport::processState(reader), 'Z');
        // The share answers again: the reader ends and the reaper reaps it.
        one.release();
        EXPECT_TRUE(eventually([&] { return reaped.load(); }));
        EXPECT_FALSE(letGo(reader));
        EXPECT_EQ(testsupport::processState(reader), '?');
    }
}

// A program run to its end that sleeps on the share is stuck, killed and let
// go: the call returns with the stuck program's result, while it still sleeps.
TEST_F(StalledChild, ARunProgramStuckOnAShareReturnsWhileItsProgramStillSleeps)
{
    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
    testsupport::FailingShare share(QStringLiteral("stalled-share"), 65536, true);
    const platform::ProcessResult result = platform::runProgram("/bin/dd", reading());
    qunsetenv("FOLVANE_STUCK_MS");
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.stuck);
    EXPECT_TRUE(result.letGo);
    EXPECT_EQ(result.standardOutput.size(), 65536);
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    share.release();
    EXPECT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));

    // An abandoned one is let go at once, its result abandoned.
    testsupport::FailingShare again(QStringLiteral("stalled-share"), 65536, true);
    std::atomic<bool> abandon{false};
    std::thread stopper([&] {
        eventually([&] { return again.stalled(); });
        abandon = true;
    });
    const platform::ProcessResult abandoned = platform::runProgram("/bin/dd", reading(), {}, -1, &abandon);
    stopper.join();
    EXPECT_TRUE(abandoned.abandoned);
    EXPECT_TRUE(abandoned.letGo);
    again.release();
    EXPECT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));
}
