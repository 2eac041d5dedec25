/*
 * Pins down the status log: how a line is stamped, how many lines are kept, in which order they
 * are read, and when a screen update is asked for. Lines come back newest first, both as a list
 * and as text. Taking the text also re-arms the update request that add returns. A last test adds
 * from two threads at once.
 */
#include "automator/statuslog.h"

#include <QThread>
#include <gtest/gtest.h>

using automator::StatusLog;

namespace
{

// Single-digit hour, minute and second show where a locale pads with zeros: 9:05:03 against
// 09:05:03.
const QDateTime kMoment(QDate(2026, 3, 7), QTime(9, 5, 3));

} // namespace

TEST(StatusLog, LineIsTheLocalesMediumDateAndTimeABlankAndTheMessage)
{
    struct Row {
        const char *locale;
        QString stamp;
    };
    const Row rows[] = {
        {"en_US", QString::fromUtf8("Mar 7, 2026, 9:05:03\u202FAM")},
        {"de_DE", "07.03.2026, 09:05:03"},
    };
    for (const Row &row : rows) {
        StatusLog log(row.locale);
        EXPECT_EQ(log.stamp(kMoment), row.stamp) << row.locale;
        log.add("Removing a.pdf", kMoment);
        // An empty message still makes a line, the stamp and its blank.
        log.add("", kMoment);
        EXPECT_EQ(log.lines(), QStringList({row.stamp + " ", row.stamp + " Removing a.pdf"})) << row.locale;
    }
}

TEST(StatusLog, HoldsAtMost2000LinesDroppingTheOldest)
{
    StatusLog log("en_US");
    for (int n = 1; n <= 1999; ++n)
        log.add(QString::number(n), kMoment);
    log.add("2000", kMoment);
    ASSERT_EQ(log.lines().size(), 2000);
    EXPECT_TRUE(log.lines().last().endsWith(" 1")); // 1999 + 1 drops nothing

    log.add("2001", kMoment);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_TRUE(lines.first().endsWith(" 2001"));
    EXPECT_TRUE(lines.last().endsWith(" 2"));
}

TEST(StatusLog, TextIsNewestFirstAndAMessageWithALineEndStaysOneLine)
{
    StatusLog log("de_DE");
    log.add("first", kMoment);
    log.add("two\nrows", kMoment);
    EXPECT_EQ(log.lines().size(), 2);
    const QString stamp = log.stamp(kMoment);
    // The line end shows escaped: the message stays one line of the text.
    EXPECT_EQ(log.takeText(), stamp + " two\\nrows\n" + stamp + " first");
    log.clear();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.takeText(), QString());
}

TEST(StatusLog, ABurstAsksForOneScreenUpdateUntilItIsTaken)
{
    StatusLog log("en_US");
    EXPECT_TRUE(log.add("a"));
    EXPECT_FALSE(log.add("b"));
    EXPECT_FALSE(log.add("c"));
    log.takeText();
    EXPECT_TRUE(log.add("d"));
}

TEST(StatusLog, ThreadsAddingAtOnceLoseNoLineBelowTheCap)
{
    StatusLog log;
    // The tag is copied into the thread's function, which outlives this call.
    auto writer = [&log](QString tag) {
        return QThread::create([&log, tag] {
            for (int n = 0; n < 900; ++n)
                log.add(tag + QString::number(n));
        });
    };
    std::unique_ptr<QThread> a(writer("a")), b(writer("b"));
    a->start();
    b->start();
    a->wait();
    b->wait();
    const QStringList lines = log.lines();
    // 2 x 900 stays below the cap of 2000, so a shortfall can only be a lost line.
    EXPECT_EQ(lines.size(), 1800);
    EXPECT_EQ(lines.filter(" a").size(), 900);
}
