// The optimizer's work folders in the temporary folder: one that a process of
// ours left when it ended is cleared, with its files; one whose writer runs,
// and anything else, whatever it is named like, is left as it is.

#include "optimizer/workfolder.h"

#include "platform/writeridentity.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pdfoptimizer::removeStaleWorkFolders;

TEST(OptimizerWorkFolder, OnlyAFolderOfFilesWhoseWriterEndedIsCleared)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    const QString ended = testsupport::endedWriterTag();
    ASSERT_FALSE(ended.isEmpty());
    const QString prefix = "folvane-optimizer-";
    enum class Kind { FolderOfFiles, File, Link, FolderWithFolder, EmptyFolder };
    const struct {
        QString name;
        Kind kind;
        bool cleared;
    } cases[] = {
        {prefix + ended + "-a1B2c3", Kind::FolderOfFiles, true},
        {prefix + ended + "-d4E5f6", Kind::EmptyFolder, true},
        {prefix + platform::writerTag() + "-a1B2c3", Kind::FolderOfFiles, false},
        {prefix + testsupport::runningWriterTag() + "-a1B2c3", Kind::FolderOfFiles, false},
        {prefix + "notes", Kind::FolderOfFiles, false},
        {prefix + ended, Kind::FolderOfFiles, false},
        {prefix + ended + "-a1B2c3x", Kind::FolderOfFiles, false},
        {"my-" + prefix + ended + "-a1B2c3", Kind::FolderOfFiles, false},
        {prefix + ended + "-f1l3ab", Kind::File, false},
        {prefix + ended + "-l1nkab", Kind::Link, false},
        {prefix + ended + "-n3st3d", Kind::FolderWithFolder, false},
    };
    ASSERT_TRUE(dir.mkpath("elsewhere"));
    ASSERT_TRUE(QFile(dir.filePath("elsewhere/keep.pdf")).open(QIODevice::WriteOnly));
    for (const auto &c : cases) {
        const QString path = dir.filePath(c.name);
        switch (c.kind) {
        case Kind::FolderOfFiles:
            ASSERT_TRUE(dir.mkpath(c.name));
            ASSERT_TRUE(QFile(path + "/work-0.pdf").open(QIODevice::WriteOnly));
            break;
        case Kind::EmptyFolder:
            ASSERT_TRUE(dir.mkpath(c.name));
            break;
        case Kind::File:
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
            break;
        case Kind::Link:
            ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), path));
            break;
        case Kind::FolderWithFolder:
            ASSERT_TRUE(dir.mkpath(c.name + "/inner"));
            ASSERT_TRUE(QFile(path + "/work-0.pdf").open(QIODevice::WriteOnly));
            break;
        }
    }
    const QStringList removed = removeStaleWorkFolders(temp.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)) || QFileInfo(dir.filePath(c.name)).isSymLink(),
                  !c.cleared);
        EXPECT_EQ(removed.contains(dir.filePath(c.name)), c.cleared);
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/keep.pdf")));
    EXPECT_TRUE(QFile::exists(dir.filePath(prefix + ended + "-n3st3d/work-0.pdf")));
    // This process's own work folders are named so that they are its own.
    EXPECT_TRUE(pdfoptimizer::workFolderPattern(temp.path())
                    .startsWith(dir.filePath(prefix + platform::writerTag() + "-")));
}
