/*
 * Checks which files a folder walk collects, against a small tree built afresh in a temporary
 * folder for each test. The fixture fills the tree, each test walks it with the endings of one
 * filter, and the result is turned into sorted relative paths for comparison. Links and a folder
 * without read permission are added only by the tests that need them.
 */
#include "lists/endings.h"
#include "lists/folderwalk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace lists;

namespace
{

class FolderWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The mixed case shows that endings match in either case. "photo.jpg.txt" is expected
        // nowhere, since only its last ending counts, and neither is "Tool.app/inside.pdf", even
        // when sub-folders are walked.
        for (const char *name : {"a.pdf", "b.TIF", "c.jfif", "report", "photo.jpg.txt", "sub/d.png",
                                 "sub/deep/e.PDF", "Tool.app/inside.pdf", ".hidden.pdf"})
            touch(name);
    }
    void touch(const QString &name)
    {
        // Opening a file for writing does not create its folders, so "sub/deep" must exist first.
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names(const FolderWalk &walk) const
    {
        QStringList result;
        for (const auto &f : walk.files) {
            EXPECT_EQ(QFileInfo(f.path).fileName(), f.name);
            result << QDir(dir.path()).relativeFilePath(f.path);
        }
        // Sorting keeps the tests independent of the order in which the walk meets the files.
        result.sort();
        return result;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FolderWalkTest, CollectsMatchingFilesWithAndWithoutSubFolders)
{
    const QStringList all = filterEndings("Include All Supported File Types");
    EXPECT_EQ(names(loadrecursive(dir.path(), false, all)),
              (QStringList{".hidden.pdf", "a.pdf", "b.TIF", "c.jfif"}));
    EXPECT_EQ(names(loadrecursive(dir.path(), true, all)),
              (QStringList{".hidden.pdf", "a.pdf", "b.TIF", "c.jfif", "sub/d.png", "sub/deep/e.PDF"}));
    EXPECT_EQ(names(loadrecursive(dir.path(), true, filterEndings("Include Only PDF Documents"))),
              (QStringList{".hidden.pdf", "a.pdf", "sub/deep/e.PDF"}));
    EXPECT_EQ(names(loadrecursive(dir.path(), true, filterEndings("Include Only PNG Images"))),
              (QStringList{"sub/d.png"}));
    EXPECT_TRUE(loadrecursive(dir.filePath("missing"), true, all).files.empty());
}

// A link back to a parent folder is walked once, not for ever; a link to a
// file is collected as the file it points to.
TEST_F(FolderWalkTest, LinksAreFollowedOnce)
{
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("sub/deep/loop")));
    // "sub" can now be reached by two names, yet its files are expected once, under "sub/".
    ASSERT_TRUE(QFile::link(dir.filePath("sub"), dir.filePath("sub-again")));
    ASSERT_TRUE(QFile::link(dir.filePath("a.pdf"), dir.filePath("sub/alias.pdf")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone.pdf"), dir.filePath("broken.pdf")));
    const FolderWalk walk = loadrecursive(dir.path(), true, filterEndings(""));
    // The second "a.pdf" comes from "sub/alias.pdf", reported under its target's path;
    // "broken.pdf" has no target and is absent.
    EXPECT_EQ(names(walk), (QStringList{".hidden.pdf", "a.pdf", "a.pdf", "b.TIF", "c.jfif", "sub/d.png",
                                        "sub/deep/e.PDF"}));
}

TEST_F(FolderWalkTest, AnUnreadableFolderIsReportedAndSkipped)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    touch("locked/f.pdf");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked"), QFileDevice::WriteOwner));
    const FolderWalk walk = loadrecursive(dir.path(), true, filterEndings(""));
    // Access is given back before the checks so that the temporary folder can be removed
    // afterwards.
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(walk.notes, QStringList{"The folder " + dir.filePath("locked") + " could not be read"});
    EXPECT_FALSE(names(walk).contains("locked/f.pdf"));
}
