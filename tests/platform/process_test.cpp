#include "platform/process.h"

#include "platform/filenames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::runProgram;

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

TEST(RunProgram, KillsAProgramThatOutlivesItsTimeOut)
{
    const auto r = runProgram("/bin/sleep", {"5"}, {}, 200);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
}

TEST(RunProgram, AnAbandonedRunDoesNotWaitForItsProgram)
{
    // Already abandoned when the program starts: it is killed at the first
    // look, long before it would end or its time-out would come.
    std::atomic<bool> abandon{true};
    QElapsedTimer clock;
    clock.start();
    const auto r = runProgram("/bin/sleep", {"30"}, {}, 20000, &abandon);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.abandoned);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_LT(clock.elapsed(), 5000);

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
        options.timeoutMs = 60000;
        options.limits = {1 << 20, 1 << 20};
        QElapsedTimer clock;
        clock.start();
        const auto r = runProgram("/bin/sh", {"-c", c.script}, options);
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.overflowed);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.ok());
        const QByteArray &kept = c.onError ? r.standardError : r.standardOutput;
        EXPECT_EQ(kept.size(), 1 << 20);
        EXPECT_TRUE(kept.startsWith("y\ny\n"));
        EXPECT_LT(clock.elapsed(), 20000);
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
