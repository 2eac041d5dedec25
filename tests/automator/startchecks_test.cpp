#include "automator/startchecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        EXPECT_EQ(got, row.expected) << row.what;
    }
}

TEST(StartChecks, SameFolderSeesThroughLinksAndTrailingSlashes)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("hot"));
    ASSERT_TRUE(QDir(root.path()).mkpath("other"));
    ASSERT_TRUE(QFile::link(root.filePath("hot"), root.filePath("link")));
    EXPECT_TRUE(automator::sameFolder(root.filePath("hot"), root.filePath("link") + "/"));
    EXPECT_TRUE(automator::sameFolder(root.filePath("hot") + "/", root.filePath("other/../hot")));
    EXPECT_FALSE(automator::sameFolder(root.filePath("hot"), root.filePath("other")));
    EXPECT_FALSE(automator::sameFolder(root.filePath("gone"), root.filePath("gone")));
    EXPECT_FALSE(automator::sameFolder("", ""));
}
