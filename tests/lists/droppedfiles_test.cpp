// Which dropped items the PDF-only lists take.

#include "lists/droppedfiles.h"

#include "support/qstringprint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    const QList<QUrl> urls{QUrl::fromLocalFile(d.filePath("b.PDF")),
                           QUrl("https://example.org/remote.pdf"),
                           QUrl::fromLocalFile(d.filePath("c.pdfx")),
                           QUrl::fromLocalFile(d.filePath("folder.pdf")),
                           QUrl::fromLocalFile(d.filePath("d.txt")),
                           QUrl::fromLocalFile(d.filePath("a.pdf"))};
    const std::vector<lists::DropBufferRow> kept = lists::droppedPdfs(urls);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, QString("b.PDF"));
    EXPECT_EQ(kept[0].path, d.filePath("b.PDF"));
    EXPECT_EQ(kept[1].name, QString("a.pdf"));
}

TEST(DroppedFiles, CountLineTakesThePluralFromTwoOn)
{
    EXPECT_EQ(lists::pdfsAddedLine(0), QString("0 PDF added to the list"));
    EXPECT_EQ(lists::pdfsAddedLine(1), QString("1 PDF added to the list"));
    EXPECT_EQ(lists::pdfsAddedLine(2), QString("2 PDFs added to the list"));
}

} // namespace
