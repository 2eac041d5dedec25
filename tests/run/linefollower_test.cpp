/*
 * Follows a run's status text from the reader's side: each test writes to a RunState, then calls
 * take() and checks the batch it gets. No change since the last take gives no batch; otherwise the
 * new lines come oldest first, although the run keeps its text newest first. The restart flag
 * means the lines replace what was shown before, and more means another take is needed. Each
 * follower keeps its own position.
 */
#include "run/linefollower.h"
#include "run/runstate.h"

#include <gtest/gtest.h>

TEST(LineFollower, GivesEachLineOnceInOrderAndNothingWhenNothingChanged)
{
    RunState run;
    run.prependtexttoadd("before the run");
    run::LineFollower follower(run);
    follower.skipToNewest();
    EXPECT_FALSE(follower.take()); // nothing written since

    run.prependtexttoadd("one");
    run.prependtexttoadd("two");
    auto first = follower.take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->oldestFirst, (QStringList{"one\n", "two\n"}));
    EXPECT_FALSE(first->restart);
    EXPECT_FALSE(first->more);
    EXPECT_FALSE(follower.take());

    // A write that is not a line is a change, and gives no line.
    run.setnowvalue(5);
    auto progress = follower.take();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->oldestFirst.isEmpty());
    EXPECT_FALSE(follower.take());

    run.prependtexttoadd("three");
    EXPECT_EQ(follower.take()->oldestFirst, QStringList{"three\n"});

    // The first follower has already taken these lines; a second one still gets them, because
    // taking does not remove them from the run.
    run::LineFollower fromTheTop(run);
    fromTheTop.fromStart();
    EXPECT_EQ(fromTheTop.take()->oldestFirst, (QStringList{"before the run\n", "one\n", "two\n", "three\n"}));
}

TEST(LineFollower, StartsOverWhenTheTextIsReplaced)
{
    RunState run;
    run::LineFollower follower(run);
    run.prependtexttoadd("old");
    ASSERT_TRUE(follower.take());

    run.settexttoadd(QString());
    auto cleared = follower.take();
    ASSERT_TRUE(cleared);
    // With no lines to give, restart alone tells the reader to empty its display.
    EXPECT_TRUE(cleared->restart);
    EXPECT_TRUE(cleared->oldestFirst.isEmpty());

    run.prependtexttoadd("new");
    auto after = follower.take();
    EXPECT_FALSE(after->restart);
    EXPECT_EQ(after->oldestFirst, QStringList{"new\n"});

    // Replaced and written again between two takes: the whole text, once.
    run.settexttoadd("whole\n");
    run.prependtexttoadd("on top");
    auto whole = follower.take();
    EXPECT_TRUE(whole->restart);
    EXPECT_EQ(whole->oldestFirst, (QStringList{"whole\n", "on top\n"}));
}

TEST(LineFollower, HandsABurstOutOverSeveralTakes)
{
    RunState run;
    // At most two lines a take: five lines come as a b, c d, e, so three takes, the last with more
    // false.
    run::LineFollower follower(run, 2);
    for (const char *line : {"a", "b", "c", "d", "e"})
        run.prependtexttoadd(line);
    QStringList all;
    int takes = 0;
    while (auto lines = follower.take()) {
        all += lines->oldestFirst;
        ++takes;
        if (!lines->more)
            break;
    }
    EXPECT_EQ(all, (QStringList{"a\n", "b\n", "c\n", "d\n", "e\n"}));
    EXPECT_EQ(takes, 3);
    EXPECT_FALSE(follower.take());
}

TEST(LineFollower, AFollowerBehindTheKeptLinesStartsOver)
{
    RunState run;
    // After "1" is taken, four more lines leave only 3, 4 and 5 kept. The next line due, 2, is
    // gone, so appending would hide a gap.
    run.keepNewestLines(3);
    run::LineFollower follower(run);
    run.prependtexttoadd("1");
    EXPECT_EQ(follower.take()->oldestFirst, QStringList{"1\n"});
    for (const char *line : {"2", "3", "4", "5"})
        run.prependtexttoadd(line);
    auto lines = follower.take();
    EXPECT_TRUE(lines->restart); // "2" was dropped before it was taken
    EXPECT_EQ(lines->oldestFirst, (QStringList{"3\n", "4\n", "5\n"}));
    EXPECT_EQ(run.texttoadd(), "5\n4\n3\n");
}
