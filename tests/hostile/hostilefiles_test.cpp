// Hostile files through every run, one table: each hostile file lies between
// two good PDFs in one run under a memory budget of 1 GB for the application
// and every helper it starts. Each case: the whole process tree stays within
// the budget, the hostile file gets the line the run says for it (what ran
// out, or that it is damaged), both good files come out, no input changes
// and none of our work files is left behind. The merged TIFF run has its case
// in tests/convert/readerbounds_test.cpp; the list's probe of documents that
// claim millions of objects in tests/lists/fileprobe_test.cpp.
//
// Each bomb is as small as still shows its fault under this budget, so the
// table costs seconds; each case is a test of its own, so ctest spreads them.

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "platform/tiffreader.h"
#include "support/jpegmaker.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

constexpr qint64 kBudgetMb = 1024;

enum class Run { Image, MergedPdf, PdfEach, Optimizer, Bates, HotFolder, Preview };
enum class Bomb { States, ObjectSize, ObjectStream, GiantJpeg, GiantPng };

struct Case {
    const char *name;
    Run run;
    QString mode; // the image run's output
    Bomb bomb;
    // The hostile file's line, with %1 for its name: one of them must be said.
    std::vector<const char *> lines;
    // How many hostile files lie between the good ones.
    int hostile = 1;
    // The budget the run has; 0: the machine's own, whatever it is.
    qint64 budgetMb = kBudgetMb;
    // The most the whole process tree may take meanwhile.
    qint64 peakMb = kBudgetMb;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// The smallest of each that still shows its fault under the budget: a page
// whose saved states take more than the helpers' whole share of the budget
// (a page is tried once more alone before it is given up), a table of
// millions of objects, a page tree in data that unpacks past what a document
// may unpack; and pictures of 65000 x 65000 pixels in a few bytes, whose
// data could not hold a row of them.
bool writeBomb(Bomb bomb, const QString &path)
{
    switch (bomb) {
    case Bomb::GiantJpeg:
        return docmaker::writeBytes(path,
                                    jpegmaker::flat({.width = 65000, .height = 65000, .scanData = false}));
    case Bomb::GiantPng:
        return docmaker::writeBytes(path, docmaker::pngDeclaring(65000, 65000));
    case Bomb::States:
        return pdfbombs::stateBomb(path, 1000000, 1000);
    case Bomb::ObjectSize:
        return pdfbombs::xrefSizeBomb(path, 30000000);
    case Bomb::ObjectStream:
        return pdfbombs::objectStreamBomb(path, 256LL << 20);
    }
    return false;
}

QString extensionOf(Bomb bomb)
{
    return bomb == Bomb::GiantJpeg  ? QStringLiteral(".jpg")
           : bomb == Bomb::GiantPng ? QStringLiteral(".png")
                                    : QStringLiteral(".pdf");
}

class HostileFiles : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    QString in(const QString &name) const { return bench.in(name); }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        if (GetParam().budgetMb > 0)
            qputenv("FOLVANE_MEMORY_BUDGET_MB", QByteArray::number(GetParam().budgetMb));
        else
            qunsetenv("FOLVANE_MEMORY_BUDGET_MB");
        bench.takeTemporaryFolder();
    }

    // Both good files, the first and the last, came out.
    bool goodsOut(const QStringList &files) const
    {
        return testsupport::holdsOutputOf(bench.folder("out"), files.front()) &&
               testsupport::holdsOutputOf(bench.folder("out"), files.back());
    }

    // The preview of each in turn: the hostile one gives no picture. Both good
    // files showing is what `goods` says.
    QStringList previews(const QStringList &files, bool full, bool &goods) const
    {
        QStringList lines;
        goods = true;
        for (const QString &file : files) {
            QElapsedTimer clock;
            clock.start();
            const bool shown = bench.previewShown(file, full);
            const bool hostile = file.startsWith("hostile");
            if (shown == hostile)
                lines << QStringLiteral("%1 was %2 shown (%3 ms)")
                             .arg(file, shown ? "" : "not")
                             .arg(clock.elapsed());
            goods = goods && (shown || hostile);
        }
        return lines;
    }
};

TEST_P(HostileFiles, BetweenGoodFilesWithinTheBudget)
{
    const Case &c = GetParam();
    QStringList files{"good-1.pdf"};
    for (int n = 1; n <= c.hostile; ++n)
        files << (c.hostile == 1 ? QStringLiteral("hostile") : QStringLiteral("hostile-%1").arg(n)) +
                     extensionOf(c.bomb);
    files << "good-2.pdf";
    // Good pages with a text layer, so that the text run has text to write.
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in(files.front()), {"The first good page"}));
    for (const QString &file : files.mid(1, c.hostile))
        ASSERT_TRUE(writeBomb(c.bomb, in(file)));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in(files.back()), {"The second good page"}));
    const auto before = bench.digests();

    testsupport::TreePeak peak;
    QElapsedTimer clock;
    clock.start();
    QStringList lines;
    bool goods = false; // both good files came out
    const runbench::Sources sources = runbench::firstPages(files);
    switch (c.run) {
    case Run::Image:
        lines = bench.imageRun(c.mode, sources);
        // A merged TIFF holds the good files' pages alone.
        goods = c.mode == convert::image::modes::merged
                    ? platform::probeTiff(bench.folder("out") + "/All.tif").pageCount == 2
                    : goodsOut(files);
        break;
    case Run::MergedPdf: {
        lines = bench.mergedPdf(sources);
        const auto pages = testsupport::runTool("qpdf", {"--show-npages", bench.folder("out") + "/All.pdf"});
        goods = pages.standardOutput.trimmed() == "2";
        break;
    }
    case Run::PdfEach:
        lines = bench.mergedPdf(sources, true);
        goods = goodsOut(files) && QDir(bench.folder("out")).entryList(QDir::Files).size() == 2;
        break;
    case Run::Optimizer:
        lines = bench.optimizer(files);
        goods = goodsOut(files);
        break;
    case Run::Bates:
        lines = bench.bates(files);
        goods = goodsOut(files);
        break;
    case Run::HotFolder:
        lines = bench.hotFolder();
        goods = goodsOut(files);
        break;
    case Run::Preview:
        lines = previews(files, c.bomb == Bomb::GiantJpeg || c.bomb == Bomb::GiantPng, goods);
        break;
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 peakMb = peak.stop();

    const std::string said = lines.join(" | ").toStdString();
    std::printf("peak %lld MB, %lld ms\n", peakMb, elapsed);
    EXPECT_GT(peakMb, 0);
    EXPECT_LT(peakMb, c.peakMb) << said;
    // No clock bounds a case: every limit counts work (a helper's and qf's
    // processor time, memory, pages), so a busy machine makes a case slower,
    // never different; a hang ends at the test's own time-out.
    for (const QString &file : files.mid(1, c.hostile)) {
        if (c.lines.empty()) {
            EXPECT_TRUE(lines.filter(file).isEmpty()) << said;
        } else {
            bool found = false;
            for (const char *line : c.lines)
                found = found || lines.contains(QString::fromUtf8(line).arg(file));
            EXPECT_TRUE(found) << file.toStdString() << ": " << said;
        }
    }
    EXPECT_TRUE(goods) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";
}

// Where a page runs out, whichever ran out first on this machine is said.
const std::vector<const char *> kPageRanOut{
    "Unable to Extract Page 1 of %1: the page needs more memory than a page may have",
    "Unable to Extract Page 1 of %1: the page took too long to draw and was given up"};
const std::vector<const char *> kTextRanOut{
    "Unable to Extract Page 1 of %1: its text could not be read (it needs more memory than a page may have)",
    "Unable to Extract Page 1 of %1: its text could not be read (it took too long to draw and was given up)"};

// The documents' programs (qf) read a table of millions of objects until their
// time or their memory runs out, whichever comes first on this machine.
const Case kCases[] = {
    {"SingleTiffStates", Run::Image, convert::image::modes::singleTiff, Bomb::States, kPageRanOut},
    {"JpegStates", Run::Image, convert::image::modes::jpeg, Bomb::States, kPageRanOut},
    {"PngStates", Run::Image, convert::image::modes::png, Bomb::States, kPageRanOut},
    {"HeicStates", Run::Image, convert::image::modes::heic, Bomb::States, kPageRanOut},
    {"TextStates", Run::Image, convert::image::modes::text, Bomb::States, kTextRanOut},
    {"MergedPdfObjectSize",
     Run::MergedPdf,
     {},
     Bomb::ObjectSize,
     {"%1 could not be loaded: it needs more processor time than a file may take",
      "%1 could not be loaded: it needs more memory than a file may take"}},
    // With the whole budget a reader could hold such a table (gigabytes, and
    // a minute of work): what the file declares is read first, and it is
    // refused before it costs the budget, or the other files their pages.
    {"MergedPdfObjectSizeFourGigabytes",
     Run::MergedPdf,
     {},
     Bomb::ObjectSize,
     {"%1 could not be loaded: it needs more memory than a file may take"},
     1,
     4096,
     kBudgetMb},
    {"PdfEachObjectSizeFourGigabytes",
     Run::PdfEach,
     {},
     Bomb::ObjectSize,
     {"%1 could not be loaded: it needs more memory than a file may take"},
     1,
     4096,
     kBudgetMb},
    {"OptimizerObjectSize",
     Run::Optimizer,
     {},
     Bomb::ObjectSize,
     {"%1 could not be optimised and was copied unchanged: its rewrite needed more processor time than a "
      "file may take",
      "%1 could not be optimised and was copied unchanged: its compressed data unpacks to more than can be "
      "rewritten safely"}},
    // Files rewritten side by side each take their memory from the one
    // budget: however many tables of millions of objects come at once, the
    // whole stays within it.
    {"OptimizerManyObjectSizes",
     Run::Optimizer,
     {},
     Bomb::ObjectSize,
     {"%1 could not be optimised and was copied unchanged: its rewrite needed more processor time than a "
      "file may take",
      "%1 could not be optimised and was copied unchanged: its compressed data unpacks to more than can be "
      "rewritten safely"},
     3},
    {"BatesObjectStream",
     Run::Bates,
     {},
     Bomb::ObjectStream,
     {"%1 could not be stamped: part of it unpacks to more than 128 MB"}},
    {"HotFolderStates",
     Run::HotFolder,
     {},
     Bomb::States,
     {"%1 cannot be converted: page 1 took too long to draw at 72 dpi and was given up. It stays in the Hot "
      "Folder.",
      "%1 cannot be converted: page 1 needs more memory at 72 dpi than a page may have. It stays in the Hot "
      "Folder."}},
    // The preview says nothing of a page it cannot show: it shows none.
    {"PreviewStates", Run::Preview, {}, Bomb::States, {}},
    // A picture that claims far more than its data holds is damaged, said at
    // once, under the machine's own budget too: no memory is taken for its
    // pixels (a helper that did would pass 100 MB, even for the full-page
    // preview's 6000 x 6000), only what the good pages take.
    {"ImageGiantJpeg",
     Run::Image,
     convert::image::modes::singleTiff,
     Bomb::GiantJpeg,
     {"%1 is damaged and cannot be read"},
     1,
     0,
     100},
    {"MergedTiffGiantPng",
     Run::Image,
     convert::image::modes::merged,
     Bomb::GiantPng,
     {"%1 is damaged and cannot be read"},
     1,
     0,
     100},
    {"MergedPdfGiantJpeg",
     Run::MergedPdf,
     {},
     Bomb::GiantJpeg,
     {"%1 is damaged: almost all of its picture data is missing"},
     1,
     0,
     100},
    {"MergedPdfGiantPng",
     Run::MergedPdf,
     {},
     Bomb::GiantPng,
     {"%1 is damaged and cannot be read"},
     1,
     0,
     100},
    {"PreviewGiantJpeg", Run::Preview, {}, Bomb::GiantJpeg, {}, 1, 0, 100},
};

INSTANTIATE_TEST_SUITE_P(EveryRun, HostileFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
