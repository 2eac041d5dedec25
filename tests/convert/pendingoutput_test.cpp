/*
 * Checks that PendingOutput collects its bytes in a temporary file and replaces the target on
 * commit. The order is create, write to temporaryPath, commit; going out of scope before the
 * commit removes the temporary file.
 */
#include "convert/pendingoutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(PendingOutput, TheTargetAppearsWholeOnCommitOnly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("page 1.JPG");
    put(target, "old");
    {
        convert::PendingOutput output(target);
        ASSERT_TRUE(output.create());
        EXPECT_TRUE(output.temporaryPath().endsWith(".JPG"));
        // Sharing the target's folder keeps both files on one file system, where a rename can
        // replace the target in one step.
        EXPECT_EQ(QFileInfo(output.temporaryPath()).absolutePath(), QDir(dir.path()).absolutePath());
        put(output.temporaryPath(), "new");
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The new bytes are already on disk at this point, yet the target must still read as
        // before.
        EXPECT_EQ(old.readAll(), "old");
        ASSERT_TRUE(output.commit());
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{"page 1.JPG"});
    QFile now(target);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), "new");
}

TEST(PendingOutput, DroppedOrImpossibleOutputsLeaveNothing)
{
    QTemporaryDir dir;
    {
        convert::PendingOutput output(dir.filePath("a.tif"));
        ASSERT_TRUE(output.create());
        put(output.temporaryPath(), "half");
    }
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());

    // The folder does not exist, so create fails with an error text, and a commit after that must
    // fail too.
    convert::PendingOutput nowhere(dir.filePath("missing/a.tif"));
    EXPECT_FALSE(nowhere.create());
    EXPECT_FALSE(nowhere.error().isEmpty());
    EXPECT_FALSE(nowhere.commit());
}
