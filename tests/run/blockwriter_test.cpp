#include "run/blockwriter.h"
#include "run/runstate.h"

#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(BlockWriter, AnItemsLinesWaitForTheItemsBeforeIt)
{
    QStringList out;
    run::BlockWriter writer([&out](const QString &line) { out << line; });
    const int first = writer.open();
    const int second = writer.open();
    const int third = writer.open();
    std::vector<int> inTurn;

    writer.say(second, "2a");
    writer.say(first, "1a"); // the oldest open item: out at once
    EXPECT_EQ(out, QStringList{"1a"});
    writer.say(third, "3a");
    writer.close(third, [&] { inTurn.push_back(3); });
    writer.say(second, "2b");
    EXPECT_EQ(out, QStringList{"1a"});
    EXPECT_TRUE(inTurn.empty());

    writer.close(first, [&] { inTurn.push_back(1); });
    EXPECT_EQ(out, (QStringList{"1a", "2a", "2b"}));
    writer.say(second, "2c"); // now the oldest: out at once
    EXPECT_EQ(out.last(), "2c");
    writer.close(second, [&] { inTurn.push_back(2); });
    EXPECT_EQ(out, (QStringList{"1a", "2a", "2b", "2c", "3a"}));
    EXPECT_EQ(inTurn, (std::vector<int>{1, 2, 3}));

    // A line for an item already closed is not lost.
    writer.say(first, "late");
    EXPECT_EQ(out.last(), "late");
}

// In the order items are done: each item's lines go out as one block once it
// is closed, whatever the items opened before it still wait on.
TEST(BlockWriter, DoneOrderGivesEachBlockWhenItsItemIsDone)
{
    QStringList out;
    run::BlockWriter writer([&out](const QString &line) { out << line; }, run::BlockWriter::Order::Done);
    const int first = writer.open();
    const int second = writer.open();
    std::vector<int> inTurn;

    writer.say(first, "1a"); // held, although it is the oldest
    writer.say(second, "2a");
    writer.say(second, "2b");
    EXPECT_EQ(out, QStringList());
    writer.close(second, [&] { inTurn.push_back(2); });
    EXPECT_EQ(out, (QStringList{"2a", "2b"}));
    EXPECT_EQ(inTurn, std::vector<int>{2});
    writer.say(first, "1b");
    writer.close(first, [&] { inTurn.push_back(1); });
    EXPECT_EQ(out, (QStringList{"2a", "2b", "1a", "1b"}));
    EXPECT_EQ(inTurn, (std::vector<int>{2, 1}));
}

// Items worked on several threads that finish in reverse order still reach the
// run's status lines one block each, in the order they were opened.
TEST(BlockWriter, BlocksFromSeveralThreadsStayTogether)
{
    constexpr int kItems = 6;
    constexpr int kLines = 50;
    RunState state;
    run::BlockWriter writer(state);
    std::vector<int> tickets;
    for (int i = 0; i < kItems; ++i)
        tickets.push_back(writer.open());

    std::vector<int> closedInTurn;
    QSemaphore turn[kItems];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kItems; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            for (int n = 0; n < kLines; ++n)
                writer.say(tickets[size_t(i)], QStringLiteral("%1.%2").arg(i).arg(n));
            turn[i].acquire(); // the last item is let close first
            writer.close(tickets[size_t(i)], [&closedInTurn, i] { closedInTurn.push_back(i); });
            if (i > 0)
                turn[i - 1].release();
        }));
        threads.back()->start();
    }
    turn[kItems - 1].release();
    for (auto &thread : threads)
        ASSERT_TRUE(thread->wait(10000));

    QStringList expected;
    for (int i = 0; i < kItems; ++i)
        for (int n = 0; n < kLines; ++n)
            expected << QStringLiteral("%1.%2\n").arg(i).arg(n);
    EXPECT_EQ(state.linesSince(0).lines, expected);
    EXPECT_EQ(closedInTurn, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}
