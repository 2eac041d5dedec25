/*
 * Tries the steps that decide when a dropped PDF may be taken, on real files in temporary folders.
 * lookAt sorts a folder's entries into candidates and things that are no documents; SettleTracker
 * is fed the candidates of successive looks and gives back those that did not change between two
 * of them. openForWriting covers what looks can't tell: a writer that pauses but still holds the
 * file.
 */
#include "automator/hotfolder.h"
#include "platform/filenames.h"

#include "lists/docmaker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace automator;

namespace
{

// Sorted, so comparisons don't depend on the order in which the folder was read.
QStringList names(const QList<Candidate> &files)
{
    QStringList result;
    for (const Candidate &file : files)
        result << QString::fromUtf8(file.name);
    result.sort();
    return result;
}

// Sets access and modification time alike, giving the tests a fixed age order that doesn't depend
// on when files were written.
void setModified(const QString &path, time_t when)
{
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

TEST(HotFolder, OnlyRegularPdfFilesWithVisibleNamesAreCandidates)
{
    QTemporaryDir root;
    QDir dir(root.path());
    for (const char *name :
         {"a.pdf", "b.PDF", "c.Pdf", "d.pdf.txt", "e.tif", ".hidden.pdf", ".pdf", "outside.pdf"})
        ASSERT_TRUE(docmaker::writeBytes(dir.filePath(name), "%PDF"));
    ASSERT_TRUE(dir.mkdir("folder.pdf"));
    ASSERT_TRUE(QFile::link(dir.filePath("outside.pdf"), dir.filePath("link.pdf")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.pdf")).constData(), 0600), 0);
    // A line break and shell characters are legal in a file name and must come through unaltered.
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("new\nline $(x).pdf"), "%PDF"));

    const FolderLook look = lookAt(QFile::encodeName(root.path()));
    EXPECT_TRUE(look.found);
    EXPECT_EQ(names(look.files),
              QStringList({"a.pdf", "b.PDF", "c.Pdf", "new\nline $(x).pdf", "outside.pdf"}));
    // The folder, the FIFO and the link to nothing are told apart from each
    // other; the link to a file is none of them.
    QList<NotADocument> others = look.notDocuments;
    std::sort(others.begin(), others.end(),
              [](const NotADocument &a, const NotADocument &b) { return a.name < b.name; });
    ASSERT_EQ(others.size(), 3);
    EXPECT_EQ(others[0].name, "dangling.pdf");
    EXPECT_EQ(others[0].what, NotADocument::What::Nothing);
    EXPECT_EQ(others[1].name, "fifo.pdf");
    EXPECT_EQ(others[1].what, NotADocument::What::Special);
    EXPECT_EQ(others[2].name, "folder.pdf");
    EXPECT_EQ(others[2].what, NotADocument::What::Folder);
    EXPECT_FALSE(lookAt(QFile::encodeName(root.filePath("gone"))).found);
}

TEST(HotFolder, AFileSettlesWhenTwoLooksSeeItUnchangedOldestFirst)
{
    QTemporaryDir root;
    QDir dir(root.path());
    const QByteArray folder = QFile::encodeName(root.path());
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("late.pdf"), "1"));
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("early.pdf"), "1"));
    setModified(dir.filePath("late.pdf"), 2000000000);
    setModified(dir.filePath("early.pdf"), 1000000000);

    SettleTracker tracker;
    // The first look has nothing to compare with, so no file can be settled yet.
    EXPECT_TRUE(tracker.settled(lookAt(folder).files).isEmpty());
    EXPECT_TRUE(tracker.waiting());

    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("late.pdf"), "12")); // still growing
    // The time is put back, so only the size, grown from 1 byte to 2, gives the change away.
    setModified(dir.filePath("late.pdf"), 2000000000);
    QList<Candidate> ready = tracker.settled(lookAt(folder).files);
    EXPECT_EQ(names(ready), QStringList({"early.pdf"}));
    EXPECT_TRUE(tracker.waiting());

    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("new.pdf"), "1"));
    setModified(dir.filePath("new.pdf"), 1500000000);
    // The first look that sees new.pdf; the next one can settle it.
    tracker.settled(lookAt(folder).files);
    ready = tracker.settled(lookAt(folder).files);
    // early.pdf is given again although it was ready before: a settled file is returned for as
    // long as the looks contain it. The order follows the times 1000000000, 1500000000 and
    // 2000000000.
    ASSERT_EQ(ready.size(), 3);
    EXPECT_EQ(ready[0].name, QByteArray("early.pdf"));
    EXPECT_EQ(ready[1].name, QByteArray("new.pdf"));
    EXPECT_EQ(ready[2].name, QByteArray("late.pdf"));
    EXPECT_FALSE(tracker.waiting());
}

TEST(HotFolder, AFileOpenForWritingIsSeenAsBusy)
{
    QTemporaryDir root;
    const QString path = root.filePath("copying.pdf");
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("%PDF-1.4");
    writer.flush();
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_TRUE(platform::openForWriting(reader.handle()));
    writer.close();
    // The reader's own descriptor is still open, but read-only, so it doesn't count as a writer.
    EXPECT_FALSE(platform::openForWriting(reader.handle()));
    EXPECT_FALSE(platform::openForWriting(-1));
}
