// Damaged, fuzzed and oddly built PDFs from the public test suites of two PDF
// libraries, each between two good files: every one that poppler reads is
// listed with the pages pdfinfo counts, and every such page reaches the
// merged TIFF and the hot folder's TIFF or is named in a line of its own.
// Nothing a run is given is changed, and no work file is left behind.

#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "hostile/runbench.h"
#include "lists/fileprobe.h"
#include "support/oddpdfs.h"
#include "support/realworldfaults.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

int tiffPages(const QString &path)
{
    const auto info = testsupport::runTool("tiffinfo", {path});
    return info.ok() ? int(info.standardOutput.count("TIFF Directory")) : -1;
}

// The pages of `name` the lines name, each once.
QSet<int> namedPages(const QStringList &lines, const QString &name)
{
    QSet<int> pages;
    const QRegularExpression page("Page (\\d+) of " + QRegularExpression::escape(name) + "\\b");
    for (const QString &line : lines)
        if (const QRegularExpressionMatch m = page.match(line); m.hasMatch())
            pages.insert(m.captured(1).toInt());
    return pages;
}

class RealWorldFile : public ::testing::TestWithParam<std::string>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    QString name;
    int pages = -1; // as pdfinfo counts them

    void SetUp() override
    {
        name = QString::fromStdString(GetParam());
        const QString sample = realworldfaults::path(GetParam());
        if (!QFileInfo::exists(sample))
            GTEST_SKIP() << "the sample of real-world PDFs is not beside the project: "
                         << realworldfaults::folder().toStdString();
        ASSERT_TRUE(bench.ready());
        ASSERT_TRUE(QFile::copy(sample, bench.in(name)));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("a-good.pdf"), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("z-good.pdf"), {"The second good page"}));
        bench.takeTemporaryFolder();
        pages = oddpdfs::pdfinfoPages(bench.in(name)); // pdfinfo, not our reader
    }
};

TEST_P(RealWorldFile, IsListedWithThePagesPdfinfoCounts)
{
    const lists::FileFacts facts =
        lists::probeFile({bench.in(name), name}, lists::AddSource::FileDialogOrDrop);
    if (pages < 0) {
        // poppler cannot read it: listed only where libqpdf reads it without a password.
        EXPECT_FALSE(facts.refusal.contains("no password was given")) << facts.refusal.toStdString();
        return;
    }
    EXPECT_TRUE(facts.accepted) << facts.refusal.toStdString();
    EXPECT_EQ(facts.pageCount, pages);
}

TEST_P(RealWorldFile, EveryPageReachesTheMergedTiffOrIsNamed)
{
    if (pages < 0)
        GTEST_SKIP() << "poppler does not read it";
    const auto before = bench.digests();
    const QStringList lines = bench.imageRun(
        convert::image::modes::merged,
        {runbench::Source("a-good.pdf"), runbench::Source(name, pages), runbench::Source("z-good.pdf")});
    const std::string said = lines.join(" | ").toStdString();
    const int written = tiffPages(bench.folder("out") + "/All.tif");
    const QSet<int> named = namedPages(lines, name);
    // Both good pages, and each of the file's pages drawn or named.
    EXPECT_EQ(written + int(named.size()), 2 + pages) << said;
    for (const int page : named)
        EXPECT_TRUE(page >= 1 && page <= pages) << said;
    EXPECT_EQ(bench.digests(), before);
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << said;
}

TEST_P(RealWorldFile, EveryPageReachesTheHotFolderOrIsNamed)
{
    if (pages < 0)
        GTEST_SKIP() << "poppler does not read it";
    const QStringList lines = bench.hotFolder(true);
    const std::string said = lines.join(" | ").toStdString();
    const QStringList tiffs = QDir(bench.folder("out")).entryList({"*.tif"}, QDir::Files);
    // The good files are converted as ever.
    EXPECT_TRUE(tiffs.contains("a-good.tif") && tiffs.contains("z-good.tif")) << said;
    const QString base = QFileInfo(name).completeBaseName();
    const QString tiff = bench.folder("out") + u'/' + base + ".tif";
    const QSet<int> named = namedPages(lines, name);
    if (QFileInfo::exists(tiff)) {
        EXPECT_EQ(tiffPages(tiff) + int(named.size()), pages) << said;
    } else {
        // None of its pages can be drawn: it is named as faulty.
        EXPECT_FALSE(lines.filter(name).isEmpty()) << said;
    }
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << said;
}

INSTANTIATE_TEST_SUITE_P(Sample, RealWorldFile, ::testing::ValuesIn(realworldfaults::files()),
                         realworldfaults::caseName);

} // namespace
