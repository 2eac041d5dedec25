// PDFs whose page trees or boxes are odd but drawable go through the list's
// probe and a merged TIFF whole: the probe counts as many pages as pdfinfo,
// every page comes out at its box's size, and no page is reported
// unextractable.
#include "convert/image/imagerun.h"

#include "convert/imagerunfixture.h"
#include "lists/fileprobe.h"
#include "support/oddpdfs.h"
#include "support/testsupport.h"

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
