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
// works in short bursts between sleeps, past the stretch, is not. Each
// spends a set amount of processor time, the work the watch counts, in a
// process of its own (the processor time of programs it started would count
// too, and a busy machine raises what starting one costs): however busy the
// machine, the one spends a third of the share a sleeper may, the other ten
// times that share.
TEST(RunProgram, AProgramThatOnlyTricklesOutputIsStuckAndOneWorkingInBurstsIsNot)
{
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    // `count` times: `work` seconds of processor time, then a nap of `nap`
    // seconds (a byte first, when `say`); then it ends with 7.
    const auto sleeper = [](int count, double work, double nap, bool say) {
        return runProgram("/usr/bin/python3",
                          {"-c", QStringLiteral("import sys, time\n"
                                                "for _ in range(%1):\n"
                                                "    if %4:\n"
                                                "        sys.stdout.write('x')\n"
                                                "        sys.stdout.flush()\n"
                                                "    t = time.process_time()\n"
                                                "    while time.process_time() - t < %2:\n"
                                                "        pass\n"
                                                "    time.sleep(%3)\n"
                                                "sys.exit(7)\n")
                                     .arg(count)
                                     .arg(work)
                                     .arg(nap)
                                     .arg(say ? "True" : "False")},
                          {}, 120);
    };

    // Over a stretch of twelve seconds a byte a second and 3 ms of processor
    // time around it move the processor ticks several times, far below any
    // real work; it would end by itself after a minute of naps.
    qputenv("FOLVANE_STUCK_MS", "12000");
    const auto trickling = sleeper(60, 0.003, 1, true);
    EXPECT_TRUE(trickling.stuck);
    EXPECT_FALSE(trickling.timedOut);
    EXPECT_TRUE(trickling.standardOutput.startsWith("xxxxxxxxxx")) << trickling.standardOutput.constData();

    // Twice the stretch of 20 ms of work, then a nap of 0.2 s, then its end.
    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
    const auto bursts = sleeper(2 * QByteArray(testsupport::kTestStuckMs).toInt() / 200, 0.02, 0.2, false);
    EXPECT_FALSE(bursts.stuck);
    EXPECT_EQ(bursts.exitCode, 7);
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
