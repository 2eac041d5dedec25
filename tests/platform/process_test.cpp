#include "platform/process.h"

#include <gtest/gtest.h>

using platform::runProgram;

TEST(RunProgram, PassesArgumentsVerbatimWithoutAShell)
{
    // A shell would expand the variable and run the second command.
    const auto r = runProgram("/bin/echo", {"$HOME; touch /tmp/should-not-exist", "two words"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.standardOutput, "$HOME; touch /tmp/should-not-exist two words\n");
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
