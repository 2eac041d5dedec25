// Pages a PDF reader draws come out of the PDF runs, however unusual the
// file's page tree or page boxes, and files locked with an empty user
// password are read as the list opened them: without asking.

#include "pdf/pdfrunfixture.h"
#include "support/oddpdfs.h"
#include "support/oddwordpdfs.h"

using namespace pdfruntest;

namespace
{

// Every page of every kind, in one merged document, each page at the size a
// reader shows it and with its own drawing.
TEST_F(PdfRunTest, EveryPageAReaderDrawsIsMerged)
{
    ConversionRun run = baseRun(kMerge);
    QStringList sizes;
    QStringList words;
    for (const oddwordpdfs::OddPdf &c : oddwordpdfs::drawableOddPdfs()) {
        ASSERT_TRUE(docmaker::writeBytes(in() + "/" + c.name, c.bytes));
        run.jobs.push_back(row(c.name, QString("1-%1").arg(c.sizes.size())));
        sizes << c.sizes;
        for (int k = 1; k <= c.sizes.size(); ++k)
            words << QString("Page%1").arg(k);
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << state.texttoadd().toStdString();
    EXPECT_TRUE(state.errorlist().isEmpty()) << state.texttoadd().toStdString();
    EXPECT_EQ(oddwordpdfs::pageSizes(merged), sizes) << state.texttoadd().toStdString();
    for (int k = 0; k < words.size(); ++k)
        EXPECT_TRUE(pageText(merged, k + 1).contains(words[k])) << k + 1;
}

// PDFs whose page trees or boxes are odd, or whose cross-reference tables
// are broken, merged whole: the merged PDF holds every page the list counts
// for them (as many as pdfinfo counts in each), each at the size a reader
// shows it, and no line says a page is missing.
TEST_F(PdfRunTest, EveryPageOfOddPageTreesAndBrokenTablesIsMerged)
{
    ConversionRun run = baseRun(kMerge);
    QStringList sizes;
    for (const oddpdfs::OddPdf &pdf : oddpdfs::all()) {
        ASSERT_TRUE(pdfbombs::save(in() + "/" + pdf.name, pdf.bytes));
        const int pages = int(pdf.pages.size());
        EXPECT_EQ(pdf.counted(), oddpdfs::pdfinfoPages(in() + "/" + pdf.name)) << pdf.name;
        run.jobs.push_back(row(pdf.name, pages == 1 ? QString("1") : QString("1-%1").arg(pages)));
        for (const QSize &size : pdf.pages)
            sizes << QString("%1 x %2").arg(size.width()).arg(size.height());
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << state.texttoadd().toStdString();
    EXPECT_TRUE(state.errorlist().isEmpty()) << state.texttoadd().toStdString();
    EXPECT_EQ(info(merged, "Pages"), QString::number(sizes.size()));
    EXPECT_EQ(oddwordpdfs::pageSizes(merged), sizes) << state.texttoadd().toStdString();
}

// A file locked with an empty user password, by each method, through each
// PDF output: its pages come out and no line speaks of a password.
TEST_F(PdfRunTest, AFileLockedWithAnEmptyUserPasswordIsReadWithoutOne)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/plain.pdf", 2));
    for (const oddwordpdfs::Encryption &method : oddwordpdfs::encryptions()) {
        const QString name = QString(method.name) + ".pdf";
        ASSERT_TRUE(
            oddwordpdfs::encryptWithEmptyUserPassword(in() + "/plain.pdf", in() + "/" + name, method));
        for (const char *mode : {kMerge, kOneFile, kSingle}) {
            SCOPED_TRACE(QString("%1, %2").arg(method.name, mode).toStdString());
            QDir(out()).removeRecursively();
            QDir().mkpath(out());
            ConversionRun run = baseRun(mode);
            run.jobs.push_back(row(name, "1-2"));
            RunState state;
            pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
            EXPECT_FALSE(state.texttoadd().contains("password")) << state.texttoadd().toStdString();
            EXPECT_TRUE(state.errorlist().isEmpty()) << state.texttoadd().toStdString();
            const QString written = mode == kMerge     ? out() + "/All.pdf"
                                    : mode == kOneFile ? out() + "/" + QString(method.name) + ".pdf"
                                                       : out() + "/" + QString(method.name) + "_002.pdf";
            ASSERT_TRUE(checks(written)) << state.texttoadd().toStdString();
            EXPECT_EQ(info(written, "Pages"), mode == kSingle ? "1" : "2");
        }
    }
}

} // namespace
