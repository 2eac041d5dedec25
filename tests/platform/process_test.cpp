#include "platform/process.h"

#include "platform/filenames.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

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
