#include "platform/process.h"

#include "platform/filenames.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using platform::runProgram;

namespace
{
// The children of this process that a signal has stopped.
std::vector<int> stoppedChildren()
{
    std::vector<int> found;
    for (const int pid : testsupport::children())
        if (testsupport::processState(pid) == 'T')
            found.push_back(pid);
    return found;
}
} // namespace

TEST(RunProgram, PassesArgumentsVerbatimWithoutAShell)
{
    // A shell would expand the variable and run the second command.
    const auto r = runProgram("/bin/echo", {"$HOME; touch /tmp/should-not-exist", "two words"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.standardOutput, "$HOME; touch /tmp/should-not-exist two words\n");
}

// Every argument arrives as its bytes, a file name that is not UTF-8 too,
// with the program's channels as for any other start.
TEST(RunProgram, ArgumentsArriveAsTheFileSystemsBytes)
{
    const QByteArray latin = "r\xE9sum\xE9 \xFF.pdf";
    const auto r = runProgram("/usr/bin/printf", {"%s|%s", platform::pathFromNative(latin), "plain"}, "in");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.standardOutput, latin + "|plain");
    const auto failing =
        runProgram("/bin/sh", {"-c", "cat; echo err >&2; exit 4", platform::pathFromNative(latin)}, "fed");
    EXPECT_EQ(failing.exitCode, 4);
    EXPECT_EQ(failing.standardOutput, "fed");
    EXPECT_EQ(failing.standardError, "err\n");
}

TEST(RunProgram, FeedsStandardInputAndReportsExitCode)
{
    const auto r = runProgram("/bin/sh", {"-c", "cat; exit 3"}, "secret-on-stdin");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.standardOutput, "secret-on-stdin");
}

TEST(RunProgram, RefusesRelativePathsAndMissingPrograms)
{
    EXPECT_FALSE(runProgram("echo", {"x"}).started);
    EXPECT_FALSE(runProgram("/nonexistent/program", {}).started);
}

// A program is given work, not time: one that spends more processor time
// than it was given is killed, as is one that sleeps without any work past
// the stuck stretch; one that is stopped by a signal, however long, is
// neither, and ends as it would have.
TEST(RunProgram, KillsAProgramThatWorksPastItsShareOrIsStuck)
{
    qputenv("FOLVANE_STUCK_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });

    const auto busy = runProgram("/bin/sh", {"-c", "while :; do :; done"}, {}, 0.3);
    EXPECT_TRUE(busy.started);
    EXPECT_TRUE(busy.timedOut);
    EXPECT_FALSE(busy.stuck);
    EXPECT_FALSE(busy.ok());

    const auto asleep = runProgram("/bin/sleep", {"30"}, {}, 60);
    EXPECT_TRUE(asleep.stuck);
    EXPECT_FALSE(asleep.timedOut);
    EXPECT_FALSE(asleep.ok());

    // Stopped by itself for longer than the stuck stretch, then let go on.
    std::atomic<bool> done{false};
    std::thread waker([&] {
        while (!done) {
            ::usleep(1000 * 1000);
            for (const int child : stoppedChildren())
                ::kill(child, SIGCONT);
        }
    });
    const auto stopped = runProgram("/bin/sh", {"-c", "kill -STOP $$; exit 7"}, {}, 60);
    done = true;
    waker.join();
    EXPECT_FALSE(stopped.stuck);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitCode, 7);
}

// A program that only wakes to write a stray byte does no work: it is stuck
// after the stuck stretch, though what it wrote was read all along. One that
// works in short bursts between sleeps, past the stretch, is not.
TEST(RunProgram, AProgramThatOnlyTricklesOutputIsStuckAndOneWorkingInBurstsIsNot)
{
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });

    // Over a stretch of twelve seconds a byte a second and a little work
    // around it (a few milliseconds of processor time each second) move the
    // processor ticks many times, far below any real work; it would end by
    // itself after forty.
    qputenv("FOLVANE_STUCK_MS", "12000");
    const auto trickling =
        runProgram("/bin/sh",
                   {"-c", "end=$(($(date +%s) + 40)); while [ $(date +%s) -lt $end ]; do printf x; i=0; "
                          "while [ $i -lt 1500 ]; do i=$((i + 1)); done; sleep 1; done; exit 7"},
                   {}, 120);
    EXPECT_TRUE(trickling.stuck);
    EXPECT_FALSE(trickling.timedOut);
    EXPECT_TRUE(trickling.standardOutput.startsWith("xxxxxxxxxx")) << trickling.standardOutput.constData();

    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);

    // Twice the stretch of a few hundred loops, then a nap, then its end.
    const auto bursts = runProgram(
        "/bin/sh",
        {"-c", QStringLiteral("end=$(($(date +%s) + %1 * 2 / 1000 + 1)); while [ $(date +%s) -lt $end ]; do "
                              "i=0; while [ $i -lt 20000 ]; do i=$((i + 1)); done; sleep 0.2; done; exit 5")
                   .arg(testsupport::kTestStuckMs)},
        {}, 60);
    EXPECT_FALSE(bursts.stuck);
    EXPECT_EQ(bursts.exitCode, 5);
}

TEST(RunProgram, AnAbandonedRunDoesNotWaitForItsProgram)
{
    // Already abandoned when the program starts: it is killed at the first
    // look. It would never end by itself, and a wait for it would end only
    // when it is stuck, which the result would say.
    std::atomic<bool> abandon{true};
    const auto r = runProgram("/bin/sleep", {"infinity"}, {}, 60, &abandon);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.abandoned);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.stuck);
    EXPECT_FALSE(r.ok());

    // Not abandoned: the program's own ending counts, without a time-out too.
    abandon = false;
    const auto quick = runProgram("/bin/sh", {"-c", "exit 4"}, {}, -1, &abandon);
    EXPECT_EQ(quick.exitCode, 4);
    EXPECT_FALSE(quick.abandoned);
}

// A program that prints without end is killed once it passes its limit, on
// either channel, and the caller keeps what came before the limit.
TEST(RunProgram, OutputPastItsLimitEndsTheProgram)
{
    const struct {
        const char *what;
        const char *script;
        bool onError;
    } cases[] = {
        {"standard output", "yes", false},
        {"standard error", "yes >&2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform::ProcessOptions options;
        options.cpuSeconds = 60;
        options.limits = {1 << 20, 1 << 20};
        // It prints for ever: had it not been ended at the limit, it would
        // have run out of its processor time.
        const auto r = runProgram("/bin/sh", {"-c", c.script}, options);
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.overflowed);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.ok());
        const QByteArray &kept = c.onError ? r.standardError : r.standardOutput;
        EXPECT_EQ(kept.size(), 1 << 20);
        EXPECT_TRUE(kept.startsWith("y\ny\n"));
    }
    // Within the limit the whole output is kept and the exit code counts.
    platform::ProcessOptions options;
    options.limits = {4, 4};
    const auto fits = runProgram("/bin/sh", {"-c", "printf abcd; exit 3"}, options);
    EXPECT_FALSE(fits.overflowed);
    EXPECT_EQ(fits.standardOutput, "abcd");
    EXPECT_EQ(fits.exitCode, 3);
}

// The one descriptor handed over is open in the program under its own number;
// another descriptor of this process is not.
TEST(RunProgram, HandsOverOneOpenDescriptor)
{
    QTemporaryFile given, kept;
    ASSERT_TRUE(given.open() && kept.open());
    given.write("handed over");
    given.flush();
    const int fd = ::open(QFile::encodeName(given.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    const int other = ::open(QFile::encodeName(kept.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(other, 0);
    platform::ProcessOptions options;
    options.inheritedDescriptors = {fd};
    const QString script =
        QString("cat <&%1; if (: <&%2) 2>/dev/null; then echo ' leaked'; fi").arg(fd).arg(other);
    const auto r = runProgram("/bin/sh", {"-c", script}, options);
    ::close(fd);
    ::close(other);
    EXPECT_TRUE(r.ok()) << r.standardError.toStdString();
    EXPECT_EQ(r.standardOutput, "handed over");
}
