// Which dropped items the PDF-only lists take.

#include "lists/droppedfiles.h"

#include "platform/filenames.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

TEST(DroppedFiles, DropsKeepLocalPdfFilesOnlyInDropOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    for (const char *name : {"b.PDF", "a.pdf", "c.pdfx", "d.txt"}) {
        QFile f(d.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(d.mkdir("folder.pdf")); // a folder named like a PDF adds nothing
    const QList<QUrl> urls{
        QUrl::fromLocalFile(d.filePath("b.PDF")),  QUrl("https://example.org/remote.pdf"),
        QUrl::fromLocalFile(d.filePath("c.pdfx")), QUrl::fromLocalFile(d.filePath("folder.pdf")),
        QUrl::fromLocalFile(d.filePath("d.txt")),  QUrl::fromLocalFile(d.filePath("a.pdf"))};
    // The drop itself asks nothing of the file system; the loader passes
    // the folder over.
    const std::vector<lists::DropBufferRow> dropped = lists::droppedPdfs(urls);
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[1].name, QString("folder.pdf"));
    const std::vector<lists::DropBufferRow> kept = lists::withoutFolders(dropped).files;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, QString("b.PDF"));
    EXPECT_EQ(kept[0].path, d.filePath("b.PDF"));
    EXPECT_EQ(kept[1].name, QString("a.pdf"));
}

// A drop carries a name's bytes percent-encoded; a name that is not UTF-8,
// or holds a line end, is taken with its own bytes.
TEST(DroppedFiles, DroppedNamesKeepTheirBytes)
{
    QTemporaryDir dir;
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = platform::nativePath(dir.path());
    const QList<QByteArray> names{"r\xE9sum\xE9.pdf", "a\nb.PDF", "\xC3\xA9t\xC3\xA9.pdf"};
    QList<QUrl> urls;
    for (const QByteArray &name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        urls << QUrl::fromEncoded("file://" + (folder + '/' + name).toPercentEncoding("/"));
    }
    const std::vector<lists::DropBufferRow> kept = lists::droppedPdfs(urls);
    ASSERT_EQ(kept.size(), size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(platform::nativePath(kept[size_t(i)].name), names[i]);
        EXPECT_EQ(platform::nativePath(kept[size_t(i)].path), folder + '/' + names[i]);
    }
}

TEST(DroppedFiles, CountLineTakesThePluralFromTwoOn)
{
    EXPECT_EQ(lists::pdfsAddedLine(0), QString("0 PDF added to the list"));
    EXPECT_EQ(lists::pdfsAddedLine(1), QString("1 PDF added to the list"));
    EXPECT_EQ(lists::pdfsAddedLine(2), QString("2 PDFs added to the list"));
}

} // namespace
