#include "automator/publish.h"

#include "lists/docmaker.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A user's file is moved with no call of this process on it or on the folder
// it goes to: renamed by the file-call helper on its own disk, copied to
// another from the descriptor it was opened by, read by the helper, and
// written here. Either way a taken name
// is numbered, its mode and modification time stay, the source goes and no
// work file is left; across disks the name goes only while it is still the
// file that was copied.
TEST(Publish, AUserFileMovesOnItsDiskOrToAnotherKeepingModeAndDate)
{
    QTemporaryDir local;
    testsupport::ShareFolder other; // another file system
    ASSERT_TRUE(local.isValid());
    if (!other.valid())
        GTEST_SKIP() << "no second file system to move to";
    const QByteArray payload(3 * 1024 * 1024 + 17, 'p');
    const struct {
        const char *what;
        bool otherDisk;
        bool swappedAfterOpen; // another file takes the source's name once it is open
    } rows[] = {
        {"same disk", false, false},
        {"other disk", true, false},
        {"other disk, name taken meanwhile", true, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString from = local.filePath(QStringLiteral("in-%1.pdf").arg(++n));
        const QString dir = row.otherDisk ? other.path() + QStringLiteral("/to-%1").arg(n)
                                          : local.filePath(QStringLiteral("to-%1").arg(n));
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(docmaker::writeBytes(from, payload));
        ASSERT_TRUE(docmaker::writeBytes(dir + "/in.pdf", "kept"));
        ASSERT_EQ(::chmod(QFile::encodeName(from).constData(), 0640), 0);
        const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from).constData(), times, 0), 0);

        const auto opened = platform::openDocument(from, "in.pdf", platform::LastLink::NotFollowed);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        SourceFile source{
            QFile::encodeName(from),  opened->fd,           opened->mode,       opened->state.size,
            opened->state.modifiedNs, opened->state.device, opened->state.inode};
        if (row.swappedAfterOpen) {
            ASSERT_TRUE(docmaker::writeBytes(from + ".new", "newcomer"));
            ASSERT_EQ(
                ::rename(QFile::encodeName(from + ".new").constData(), QFile::encodeName(from).constData()),
                0);
        }
        const Published moved = moveUserFile(source, QFile::encodeName(dir), "in.pdf");
        ::close(opened->fd);

        ASSERT_TRUE(moved.ok) << moved.error.toStdString();
        EXPECT_EQ(moved.path, QFile::encodeName(dir + "/in (2).pdf"));
        EXPECT_EQ(readAll(dir + "/in (2).pdf"), payload);
        EXPECT_EQ(readAll(dir + "/in.pdf"), QByteArray("kept"));
        struct stat info {
        };
        ASSERT_EQ(::stat(QFile::encodeName(dir + "/in (2).pdf").constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(moved.sourceRemains, row.swappedAfterOpen);
        EXPECT_FALSE(moved.linked);
        EXPECT_EQ(moved.sourceKept, row.swappedAfterOpen ? EEXIST : 0); // another file's name now
        EXPECT_EQ(readAll(from), row.swappedAfterOpen ? QByteArray("newcomer") : QByteArray("<missing>"));
        EXPECT_EQ(testsupport::workNamesBelow({local.path(), other.path()}), QStringList());
    }
}

// A user's file moved on a share that cannot rename without replacing and
// refuses to remove the file's name in the Hot Folder: the file is in the
// folder it was moved to, under its new name, and the move says that its
// name in the Hot Folder stays too, so that the Hot Folder leaves it alone
// rather than call it not moved.
TEST(Publish, AUserFileWhoseOldNameTheShareKeepsIsMovedAndSaysItStays)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString from = local.filePath("in.pdf");
    const QString dir = local.filePath("to");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(docmaker::writeBytes(from, "data"));
    Published moved;
    {
        qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
        qputenv("FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY));
        const platform::filecalls::TakenForShare everyFolder(QStringLiteral("/"));
        platform::filecalls::dropIdleHelpers();
        const auto opened = platform::openDocument(from, "in.pdf", platform::LastLink::NotFollowed);
        if (opened.ok()) {
            const SourceFile source{
                QFile::encodeName(from),  opened->fd,           opened->mode,       opened->state.size,
                opened->state.modifiedNs, opened->state.device, opened->state.inode};
            moved = moveUserFile(source, QFile::encodeName(dir), "in.pdf");
            ::close(opened->fd);
        }
        qunsetenv("LD_PRELOAD");
        qunsetenv("FOLVANE_UNLINK_FAILS");
        platform::filecalls::dropIdleHelpers();
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    }
    ASSERT_TRUE(moved.ok) << moved.error.toStdString();
    EXPECT_EQ(moved.path, QFile::encodeName(dir + "/in.pdf"));
    EXPECT_TRUE(moved.sourceRemains);
    EXPECT_TRUE(moved.linked); // a second name of the file, not a copy
    EXPECT_EQ(moved.sourceKept, EBUSY);
    EXPECT_EQ(readAll(dir + "/in.pdf"), QByteArray("data"));
    EXPECT_EQ(readAll(from), QByteArray("data"));
}

// A folder to move to on a share that stopped answering: the move is not
// made and the file stays as it was, with nothing left behind; the share
// costs one helper, let go, and reaped once it answers.
TEST(Publish, AUserFileStaysWhereItIsWhenItsNewFolderDoesNotAnswer)
{
    QTemporaryDir local;
    testsupport::ShareFolder other;
    ASSERT_TRUE(local.isValid());
    if (!other.valid())
        GTEST_SKIP() << "no second file system to stand for a share";
    const QString from = local.filePath("in.pdf");
    const QString dir = other.path() + "/moved";
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(docmaker::writeBytes(from, "data"));
    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
    qputenv("FOLVANE_LET_GO_MS", "300");
    {
        testsupport::FailingShare failing(dir, qint64(1) << 50, true, testsupport::FailingCalls::All);
        const auto opened = platform::openDocument(from, "in.pdf", platform::LastLink::NotFollowed);
        ASSERT_TRUE(opened.ok());
        SourceFile source{
            QFile::encodeName(from),  opened->fd,           opened->mode,       opened->state.size,
            opened->state.modifiedNs, opened->state.device, opened->state.inode};
        const Published moved = moveUserFile(source, QFile::encodeName(dir), "in.pdf");
        ::close(opened->fd);
        EXPECT_FALSE(moved.ok);
        EXPECT_TRUE(moved.unanswered);
        EXPECT_EQ(readAll(from), QByteArray("data"));
        EXPECT_EQ(platform::childrenLetGo().size(), 1u);
        failing.release();
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    }
    qunsetenv("FOLVANE_STUCK_MS");
    qunsetenv("FOLVANE_LET_GO_MS");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(testsupport::workNamesBelow({local.path(), other.path()}), QStringList());
}
