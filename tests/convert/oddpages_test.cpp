// PDFs whose page trees or boxes are odd but drawable go through the list's
// probe and a merged TIFF whole: the probe counts as many pages as pdfinfo,
// every page comes out at its box's size, and no page is reported
// unextractable.
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"

#include "convert/imagerunfixture.h"
#include "lists/fileprobe.h"
#include "support/oddpdfs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using imagerunfixture::conversion;
using imagerunfixture::job;

TEST(OddPages, TheProbeCountsAndAMergedTiffDrawsEveryDrawablePageAtItsBoxsSize)
{
    QTemporaryDir in, out;
    ConversionRun run =
        conversion(QStringLiteral("Merge All Documents to a Single Multipages TIFF"), out.path());
    run.options.mtiffcompression = 4; // CCITT G4
    std::vector<QSize> expected;      // each page of the merged TIFF
    for (const oddpdfs::OddPdf &pdf : oddpdfs::all()) {
        ASSERT_TRUE(pdfbombs::save(in.filePath(pdf.name), pdf.bytes));
        const lists::FileFacts facts =
            lists::probeFile({in.filePath(pdf.name), pdf.name}, lists::AddSource::FileDialogOrDrop);
        EXPECT_TRUE(facts.accepted) << pdf.name;
        EXPECT_EQ(facts.pageCount, pdf.counted()) << pdf.name;
        EXPECT_EQ(facts.pageCount, oddpdfs::pdfinfoPages(in.filePath(pdf.name))) << pdf.name;
        const qint64 pages = qint64(pdf.pages.size());
        run.jobs.push_back(job(in.path(), pdf.name, pages, QStringLiteral("1-%1").arg(pages)));
        expected.insert(expected.end(), pdf.pages.begin(), pdf.pages.end());
    }
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_FALSE(state.texttoadd().contains("Unable to Extract")) << state.texttoadd().toStdString();
    const QString merged = oddpdfs::tiffPageSizes(out.filePath("All.tif"));
    EXPECT_EQ(merged.count(QLatin1String(" x ")), qsizetype(expected.size())) << "tiffinfo's page count";
    EXPECT_EQ(merged.toStdString(), oddpdfs::shownSizes(expected).toStdString());
}

// A document that opens and holds no page, listed by a folder load with the
// pages its tree counts (one when it counts none), costs a run those pages'
// lines alone between good files: the good files come out, each page is
// named as one that could not be extracted, with why, and nothing is written
// of it.
TEST(OddPages, APagelessPdfHasEachPageItIsListedWithNamedInTheRun)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in.filePath("a.pdf"), {"The first good page"}));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in.filePath("z.pdf"), {"The last good page"}));
    ConversionRun run = conversion(convert::image::modes::singleTiff, out.path());
    run.jobs.push_back(job(in.path(), "a.pdf", 1, "1"));
    const std::vector<oddpdfs::OddPdf> pageless = oddpdfs::pagelessShapes();
    for (const oddpdfs::OddPdf &pdf : pageless) {
        ASSERT_TRUE(pdfbombs::save(in.filePath(pdf.name), pdf.bytes));
        const lists::FileFacts facts =
            lists::probeFile({in.filePath(pdf.name), pdf.name}, lists::AddSource::FolderLoad);
        ASSERT_TRUE(facts.accepted) << pdf.name << " " << facts.refusal.toStdString();
        const int pages = std::max(1, pdf.counted());
        ASSERT_EQ(facts.pageCount, pages) << pdf.name;
        run.jobs.push_back(job(in.path(), pdf.name, pages, pages == 1 ? "1" : QString("1-%1").arg(pages)));
    }
    run.jobs.push_back(job(in.path(), "z.pdf", 1, "1"));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    const QStringList said = imagerunfixture::lines(state);
    const std::string all = said.join(" | ").toStdString();
    for (const oddpdfs::OddPdf &pdf : pageless) {
        const QString name = QString::fromLatin1(pdf.name);
        // Each page in one line with why: a tree that counts no page holds
        // none, one that counts pages it does not hold lacks each of them.
        const QString why =
            pdf.counted() == 0 ? "the PDF has no pages" : "the page cannot be found in the PDF";
        QStringList expected;
        for (int page = 1; page <= std::max(1, pdf.counted()); ++page)
            expected << name + " is being Processed"
                     << QString("Unable to Extract Page %1 of %2: %3").arg(page).arg(name, why);
        EXPECT_EQ(said.filter(name).join(" | ").toStdString(), expected.join(" | ").toStdString()) << all;
        EXPECT_FALSE(state.errorlist().contains(name)) << all;
        EXPECT_FALSE(testsupport::holdsOutputOf(out.path(), name)) << all;
    }
    EXPECT_TRUE(testsupport::holdsOutputOf(out.path(), "a.pdf")) << all;
    EXPECT_TRUE(testsupport::holdsOutputOf(out.path(), "z.pdf")) << all;
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << all;
}
