#include "automator/publish.h"

#include "lists/docmaker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace automator;

namespace
{

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(Publish, NumberedAndTiffNames)
{
    struct Row {
        QByteArray name;
        int n;
        QByteArray numbered;
        QByteArray tiff;
    };
    const Row rows[] = {
        {"a.pdf", 1, "a.pdf", "a.tif"},
        {"a.pdf", 2, "a (2).pdf", "a.tif"},
        {"report.final.PDF", 3, "report.final (3).PDF", "report.final.tif"},
        {"notes", 2, "notes (2)", "notes.tif"},
        {"x (2).pdf", 2, "x (2) (2).pdf", "x (2).tif"},
        {"caf\xc3.pdf", 2, "caf\xc3 (2).pdf", "caf\xc3.tif"}, // not UTF-8: bytes kept
    };
    for (const Row &row : rows) {
        EXPECT_EQ(numberedName(row.name, row.n), row.numbered) << row.name.constData();
        EXPECT_EQ(tiffNameFor(row.name), row.tiff) << row.name.constData();
    }
}

TEST(Publish, ATakenNameGetsTheNextNumberAndNothingIsReplaced)
{
    QTemporaryDir root;
    const QByteArray dir = QFile::encodeName(root.path());
    ASSERT_TRUE(docmaker::writeBytes(root.filePath("a.tif"), "first"));
    ASSERT_TRUE(docmaker::writeBytes(root.filePath("a (2).tif"), "second"));
    ASSERT_TRUE(QFile::link(root.filePath("nowhere"), root.filePath("a (3).tif"))); // dangling: still taken
    EXPECT_EQ(freeName(dir, "a.tif"), QByteArray("a (4).tif"));
    EXPECT_EQ(freeName(dir, "b.tif"), QByteArray("b.tif"));

    ASSERT_TRUE(docmaker::writeBytes(root.filePath(".work"), "new"));
    const Published published = publishInto(joinPath(dir, ".work"), dir, "a.tif");
    ASSERT_TRUE(published.ok) << published.error.toStdString();
    EXPECT_EQ(baseName(published.path), QByteArray("a (4).tif"));
    EXPECT_EQ(readAll(root.filePath("a (4).tif")), QByteArray("new"));
    EXPECT_EQ(readAll(root.filePath("a.tif")), QByteArray("first"));
    EXPECT_EQ(readAll(root.filePath("a (2).tif")), QByteArray("second"));
    EXPECT_FALSE(QFile::exists(root.filePath(".work")));
    EXPECT_FALSE(QFile::exists(root.filePath("nowhere")));
}

TEST(Publish, AMoveToAnotherFileSystemCopiesThenRemovesTheSource)
{
    QTemporaryDir local;
    const QString shm = "/dev/shm";
    if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable())
        GTEST_SKIP() << "no second file system to move to";
    QTemporaryDir other(shm + "/folvane-test-XXXXXX");
    ASSERT_TRUE(other.isValid());
    const QByteArray payload(3 * 1024 * 1024 + 17, 'p');
    ASSERT_TRUE(docmaker::writeBytes(local.filePath("in.pdf"), payload));
    ASSERT_TRUE(docmaker::writeBytes(other.filePath("in.pdf"), "kept"));

    const Published moved =
        publishInto(QFile::encodeName(local.filePath("in.pdf")), QFile::encodeName(other.path()), "in.pdf");
    ASSERT_TRUE(moved.ok) << moved.error.toStdString();
    EXPECT_FALSE(moved.sourceRemains);
    EXPECT_EQ(baseName(moved.path), QByteArray("in (2).pdf"));
    EXPECT_EQ(readAll(other.filePath("in (2).pdf")), payload);
    EXPECT_EQ(readAll(other.filePath("in.pdf")), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(local.filePath("in.pdf")));
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no work file left
}

TEST(Publish, AFailedMoveKeepsTheSource)
{
    QTemporaryDir root;
    ASSERT_TRUE(docmaker::writeBytes(root.filePath("in.pdf"), "data"));
    const Published moved = publishInto(QFile::encodeName(root.filePath("in.pdf")),
                                        QFile::encodeName(root.filePath("missing/folder")), "in.pdf");
    EXPECT_FALSE(moved.ok);
    EXPECT_FALSE(moved.error.isEmpty());
    EXPECT_EQ(readAll(root.filePath("in.pdf")), QByteArray("data"));
}
