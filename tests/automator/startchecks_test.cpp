/*
 * Checks what may hold up a start, first as pure data and then on disk. A table feeds startChecks
 * ready-made inputs and compares the whole list of messages and focus targets. The later tests
 * call sameFolder on real temporary folders, including one whose share hangs until a stop flag
 * releases the caller. That last test depends on its order: stall, stop, join, then a second look
 * once the share answers again.
 */
#include "automator/startchecks.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using automator::StartCheckFailure;
using Focus = StartCheckFailure::Focus;

TEST(StartChecks, MessagesAndFocusInOrder)
{
    const QString hot = "The Hot Folder is not set";
    const QString move = "The Move In Folder is not set";
    const QString same = "The Hot Folder and the Move In Folder cannot be the same";
    struct Row {
        const char *what;
        automator::StartCheckInput input;
        QList<QPair<QString, Focus>> expected;
    };
    // The third input chooses moving over deleting, and the fourth says that both paths were found
    // to be one folder. Two blank folders give three failures, since blank equals blank once
    // trimmed.
    const Row rows[] = {
        {"hot blank, delete", {"  ", "", false, false}, {{hot, Focus::HotButton}}},
        {"both blank, move",
         {"", " ", true, false},
         {{hot, Focus::HotButton}, {move, Focus::MoveButton}, {same, Focus::None}}},
        {"same path in other case", {"/data/Hot/", "/data/hot/ ", true, false}, {{same, Focus::None}}},
        {"one folder by two paths", {"/data/hot/", "/data/link/", true, true}, {{same, Focus::None}}},
        {"delete ignores the move folder", {"/data/hot/", "/data/hot/", false, true}, {}},
        {"hot and move differ", {"/data/hot/", "/data/done/", true, false}, {}},
        {"move folder missing only", {"/data/hot/", "", true, false}, {{move, Focus::MoveButton}}},
    };
    for (const Row &row : rows) {
        QList<QPair<QString, Focus>> got;
        for (const StartCheckFailure &failure : automator::startChecks(row.input))
            got.append({failure.message, failure.focus});
        // Comparing whole lists makes a missing, extra or misplaced message fail the row.
        EXPECT_EQ(got, row.expected) << row.what;
    }
}

TEST(StartChecks, SameFolderSeesThroughLinksAndTrailingSlashes)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("hot"));
    ASSERT_TRUE(QDir(root.path()).mkpath("other"));
    ASSERT_TRUE(QFile::link(root.filePath("hot"), root.filePath("link")));
    using automator::FolderMatch;
    // The folder "gone" is never created: even two equal paths count as Different when no folder
    // is there, and so do two empty ones.
    const struct {
        QString a, b;
        FolderMatch match;
    } rows[] = {
        {root.filePath("hot"), root.filePath("link") + "/", FolderMatch::Same},
        {root.filePath("hot") + "/", root.filePath("other/../hot"), FolderMatch::Same},
        {root.filePath("hot"), root.filePath("other"), FolderMatch::Different},
        {root.filePath("gone"), root.filePath("gone"), FolderMatch::Different},
        {"", "", FolderMatch::Different},
    };
    for (const auto &row : rows)
        EXPECT_EQ(automator::sameFolder(row.a, row.b), row.match)
            << row.a.toStdString() << " " << row.b.toStdString();
}

// A folder whose share stopped answering holds Start's asking no longer than
// its stop (a Stop press, a quit): the stuck stretch is far longer than the
// test, so only the stop can end the wait. What could not be told is left to
// the run.
TEST(StartChecks, AFolderThatDoesNotAnswerIsLeftToTheRunWhenTheAskingStops)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("hot"));
    ASSERT_TRUE(QDir(root.path()).mkpath("stalled-move"));
    qputenv("FOLVANE_STUCK_MS", "3600000");
    automator::FolderMatch match = automator::FolderMatch::Same;
    {
        testsupport::FailingShare share("stalled-move", 0, true, testsupport::FailingCalls::All);
        std::atomic<bool> stop{false};
        // Stop is set only after the stall shows, so the call is stopped while it hangs and not
        // before it begins.
        std::thread stopper([&] {
            testsupport::eventually([&] { return share.stalled(); });
            stop = true;
        });
        {
            // sameFolder takes no stop flag; the file calls it makes find the flag through this
            // scope.
            const platform::filecalls::StopScope scope(&stop);
            match = automator::sameFolder(root.filePath("hot"), root.filePath("stalled-move"));
        }
        // The thread uses share and stop by reference, so it must end before either goes away.
        stopper.join();
        EXPECT_TRUE(share.stalled());
    }
    // The variable holds for the whole process, so it goes before the next look.
    qunsetenv("FOLVANE_STUCK_MS");
    EXPECT_EQ(match, automator::FolderMatch::Unknown);
    // Nothing was learnt of its share: the next look asks it again.
    EXPECT_TRUE(platform::goneshares::mounts().empty());
    EXPECT_EQ(automator::sameFolder(root.filePath("hot"), root.filePath("stalled-move")),
              automator::FolderMatch::Different);
    // A child that was let go may take a moment to end, hence the repeated asking.
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
}
