/*
 * Runs PdfDocument over PDFs that docmaker writes into a temporary folder. The fixture makes one
 * plain three-page document, and the tests read it directly, encrypt it or damage copies of its
 * bytes. Each test then opens the result and asks for status, lock, page count, information and
 * rendered pages, expecting empty answers wherever there is nothing to read.
 */
#include "docmaker.h"
#include "platform/pdfdocument.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::PdfDocument;

namespace
{

class PdfReading : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so the tests can rely on plain.pdf
    // being there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        docmaker::PdfMeta meta{"Annual Report", "Finance", "alpha, beta,gamma", "Ann Author", "Report Maker"};
        ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 3, meta));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // GoogleTest builds a new fixture for each test, so each gets its own folder, removed with its
    // files when the fixture goes.
    QTemporaryDir dir;
};

} // namespace

TEST_F(PdfReading, PlainDocumentGivesCountInformationAndPages)
{
    PdfDocument doc = PdfDocument::open(path("plain.pdf"));
    ASSERT_TRUE(doc.isOpen());
    EXPECT_FALSE(doc.isLocked());
    EXPECT_EQ(doc.pageCount(), 3);
    const auto info = doc.info();
    EXPECT_EQ(info.title, "Annual Report");
    EXPECT_EQ(info.subject, "Finance");
    // The keywords were written as "alpha, beta,gamma"; they come back without the space after the
    // first comma.
    EXPECT_EQ(info.keywords, "alpha,beta,gamma");
    EXPECT_EQ(info.author, "Ann Author");
    EXPECT_EQ(info.creator, "Report Maker");
    EXPECT_EQ(doc.pageSize(0), QSizeF(612, 792));
    // Pages count from 0, so 3 is the first index past the end of a three-page document.
    EXPECT_TRUE(doc.pageSize(3).isEmpty());

    const QImage page = doc.renderPage(0, 72);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(612, 792));
    EXPECT_EQ(page.pixel(300, 100), qRgb(255, 255, 255)) << "rendered on white";
    // A point is 1/72 inch, so 144 dpi doubles each side: 612 x 792 points become 1224 x 1584
    // pixels.
    EXPECT_EQ(doc.renderPage(1, 144).size(), QSize(1224, 1584));
    EXPECT_TRUE(doc.renderPage(7, 72).isNull());
}

// Every kind of encryption: the lock is seen before anything else is asked, a
// wrong password leaves it locked, the right one (user or owner) opens it.
TEST_F(PdfReading, EncryptedDocumentsUnlockOnlyWithTheirPassword)
{
    const struct {
        const char *name;
        const char *user;
        const char *owner;
        int bits;
        bool lockedAtFirst;
    } cases[] = {
        {"aes128", "user", "owner", 128, true},          {"aes256", "user", "owner", 256, true},
        {"nonascii256", "pässwörd", "owner", 256, true}, {"nonascii128", "pässwörd", "owner", 128, true},
        {"owneronly", "", "owner", 256, false},
    };
    for (const auto &c : cases) {
        const QString file = path(QString(c.name) + ".pdf");
        ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), file, QString::fromUtf8(c.user),
                                         QString::fromUtf8(c.owner), c.bits))
            << c.name;
        PdfDocument doc = PdfDocument::open(file);
        ASSERT_TRUE(doc.isOpen()) << c.name;
        EXPECT_EQ(doc.isLocked(), c.lockedAtFirst) << c.name;
        // With an empty user password the document opens without being asked for one, so there is
        // no lock to test and the steps below would not apply.
        if (!c.lockedAtFirst) {
            EXPECT_EQ(doc.pageCount(), 3) << c.name;
            continue;
        }
        EXPECT_EQ(doc.pageCount(), 0) << c.name << ": no count while locked";
        EXPECT_TRUE(doc.info().title.isEmpty()) << c.name;
        EXPECT_TRUE(doc.renderPage(0, 72).isNull()) << c.name;
        // The failed try comes before the right password on the same object, which shows that it
        // does not spoil a later unlock.
        EXPECT_FALSE(doc.unlock("wrong")) << c.name;
        EXPECT_TRUE(doc.isLocked()) << c.name;
        EXPECT_TRUE(doc.unlock(QString::fromUtf8(c.user))) << c.name;
        EXPECT_FALSE(doc.isLocked()) << c.name;
        EXPECT_EQ(doc.pageCount(), 3) << c.name;
        EXPECT_EQ(doc.info().author, "Ann Author") << c.name;

        // A second, still locked object is needed, as the first was already opened by the user
        // password.
        PdfDocument byOwner = PdfDocument::open(file);
        EXPECT_TRUE(byOwner.unlock("owner")) << c.name;
    }
}

TEST_F(PdfReading, DamagedAndMissingFilesNeverCrash)
{
    QFile plain(path("plain.pdf"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray bytes = plain.readAll();
    QByteArray brokenXref = bytes;
    // The last "xref" in a PDF is normally the tail of the startxref keyword, which tells a reader
    // where the table begins.
    const qsizetype xref = brokenXref.lastIndexOf("xref");
    ASSERT_GT(xref, 0);
    // Four bytes replace four, so everything else in the file stays at its offset.
    brokenXref.replace(xref, 4, "xxxx");
    QByteArray wrongOffsets = bytes;
    // Ten digits replace ten: the entry keeps its width but now points to byte 9999 instead of 15.
    wrongOffsets.replace(wrongOffsets.indexOf("0000000015"), 10, "0000009999");

    ASSERT_TRUE(docmaker::writeBytes(path("empty.pdf"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("truncated.pdf"), bytes.left(bytes.size() / 3)));
    ASSERT_TRUE(docmaker::writeBytes(path("brokenxref.pdf"), brokenXref));
    ASSERT_TRUE(docmaker::writeBytes(path("offsets.pdf"), wrongOffsets));
    ASSERT_TRUE(docmaker::writeBytes(path("text.pdf"), "%PDF-1.4\nnot really\n"));

    EXPECT_EQ(PdfDocument::open(path("missing.pdf")).status(), PdfDocument::Status::Missing);
    EXPECT_EQ(PdfDocument::open(dir.path()).status(), PdfDocument::Status::Missing) << "a folder";
    EXPECT_EQ(PdfDocument::open(path("empty.pdf")).status(), PdfDocument::Status::Unreadable);
    // What the reader can rebuild (a damaged cross-reference table, wrong
    // offsets) opens whole; the rest is refused. Either way, asking everything
    // of the document is safe.
    const struct {
        const char *name;
        PdfDocument::Status status;
        int pages;
    } cases[] = {
        {"truncated.pdf", PdfDocument::Status::Unreadable, 0},
        {"brokenxref.pdf", PdfDocument::Status::Opened, 3},
        {"offsets.pdf", PdfDocument::Status::Opened, 3},
        {"text.pdf", PdfDocument::Status::Unreadable, 0},
    };
    for (const auto &c : cases) {
        PdfDocument doc = PdfDocument::open(path(c.name));
        EXPECT_EQ(doc.status(), c.status) << c.name;
        EXPECT_EQ(doc.pageCount(), c.pages) << c.name;
        EXPECT_FALSE(doc.isLocked()) << c.name;
        // The result is dropped on purpose; the call only has to return, even for a document that
        // was refused.
        doc.info();
        EXPECT_EQ(doc.renderPage(0, 72).isNull(), c.pages == 0) << c.name;
    }
}

TEST_F(PdfReading, AGiantPageBoxIsNotRenderedIntoAGiantPicture)
{
    ASSERT_TRUE(docmaker::makePdf(path("giant.pdf"), 1, {}, 14400, 14400));
    PdfDocument doc = PdfDocument::open(path("giant.pdf"));
    ASSERT_EQ(doc.pageCount(), 1);
    // At 300 dpi, 14400 points make 14400 / 72 * 300 = 60000 pixels a side, 3.6 billion in all. At
    // 9 dpi the same page is 1800 a side and is drawn, so the refusal depends on the picture's
    // size, not on the page box alone.
    EXPECT_TRUE(doc.renderPage(0, 300).isNull());
    EXPECT_FALSE(doc.renderPage(0, 9).isNull());
}
