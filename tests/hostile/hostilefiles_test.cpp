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

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "lists/previewloader.h"
#include "optimizer/optimizerrun.h"
#include "pdf/pdfrun.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"
#include "support/jpegmaker.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace
{

constexpr qint64 kBudgetMb = 1024;

enum class Run { Image, MergedPdf, Optimizer, Bates, HotFolder, Preview };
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

// What a run made of the three files.
struct Outcome {
    QStringList lines;
    bool goods = false; // both good files came out
};

class HostileFiles : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    QString folder(const char *name) const { return root.filePath(name); }
    QString in(const QString &name) const { return root.filePath("in/" + name); }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char *name : {"in", "out", "tmp", "moved"})
            ASSERT_TRUE(QDir().mkpath(folder(name)));
        if (GetParam().budgetMb > 0)
            qputenv("FOLVANE_MEMORY_BUDGET_MB", QByteArray::number(GetParam().budgetMb));
        else
            qunsetenv("FOLVANE_MEMORY_BUDGET_MB");
        // The run's own work files, and those of its helpers, are looked for here.
        qputenv("TMPDIR", QFile::encodeName(folder("tmp")));
    }

    // The SHA-256 of every file below the folders, by content: the same
    // before and after means nothing was changed, wherever a run moved it.
    QList<QByteArray> digests() const
    {
        QList<QByteArray> all;
        for (const char *name : {"in", "moved"}) {
            QDirIterator it(folder(name), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    all << QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    QStringList workFilesLeft() const
    {
        QStringList left;
        QDirIterator it(root.path(), {".folvane-*", "..folvane-*", "folvane-*"},
                        QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    }

    // Both good files, the first and the last, came out.
    bool goodsOut(const QStringList &files) const
    {
        return testsupport::holdsOutputOf(folder("out"), files.front()) &&
               testsupport::holdsOutputOf(folder("out"), files.back());
    }

    Outcome imageRun(const QString &mode, const QStringList &files)
    {
        ConversionRun run = imagerunfixture::conversion(mode, folder("out"));
        for (const QString &file : files)
            run.jobs.push_back(imagerunfixture::job(folder("in"), file, 1, "1"));
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        // A merged TIFF holds the good files' pages alone.
        const bool goods = mode == convert::image::modes::merged
                               ? platform::probeTiff(folder("out/All.tif")).pageCount == 2
                               : goodsOut(files);
        return {imagerunfixture::lines(state), goods};
    }

    Outcome mergedPdf(const QStringList &files)
    {
        ConversionRun run;
        RunOptions &o = run.options;
        o.mimageformat = QStringLiteral("Merge All Documents to a Single PDF File");
        o.msavein = folder("out");
        o.mcombinefilename = QStringLiteral("All.pdf");
        o.mresizingmethod = QStringLiteral("As Is");
        o.mtextalignment = QStringLiteral("None");
        o.mwatermarkalignment = QStringLiteral("None");
        o.mpdfpasswordoptions = QStringLiteral("None");
        o.mpdfversionnumber = 4;
        o.mpdfcompressionlevel = QStringLiteral("1");
        for (const QString &file : files) {
            lists::ConversionJobRow row = imagerunfixture::job(folder("in"), file, 1, "1");
            row.ispdf = file.endsWith(".pdf");
            run.jobs.push_back(row);
        }
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const auto pages = testsupport::runTool("qpdf", {"--show-npages", folder("out/All.pdf")});
        return {imagerunfixture::lines(state), pages.standardOutput.trimmed() == "2"};
    }

    Outcome optimizer(const QStringList &files)
    {
        pdfoptimizer::OptimizerJobs jobs;
        for (const QString &file : files)
            jobs.push_back({qint64(jobs.size()), in(file), {}});
        RunState state;
        pdfoptimizer::OptimizerResults results;
        pdfoptimizer::run({folder("out"), 9, 0, false}, jobs, state, results);
        return {imagerunfixture::lines(state), goodsOut(files)};
    }

    Outcome bates(const QStringList &files)
    {
        std::vector<bates::BatesJob> jobs;
        for (const QString &file : files)
            jobs.push_back({in(file), file, {}});
        RunState state;
        bates::batesprocessall(batestest::optionsWith(folder("out")), jobs, state, [] {});
        return {imagerunfixture::lines(state), goodsOut(files)};
    }

    // The three files dropped into the hot folder at once, moved away once done.
    Outcome hotFolder(const QStringList &files)
    {
        AutomatorOptions options;
        options.adpi = QStringLiteral("72");
        options.atiffcompression = QStringLiteral("LZW");
        options.ahotfolder = folder("in");
        options.asavein = folder("out");
        options.aafterprocessing = 1;
        options.amovefolder = folder("moved");
        std::atomic<bool> stop{false};
        automator::Wakeup wakeup;
        QMutex mutex;
        Outcome outcome;
        // A file that does not open is parked only once it has been quiet for
        // a while: here at once, as it never changes.
        automator::HotFolderLoop loop(
            options, automator::applicationTiffWriter(),
            [&](const QString &line) {
                QMutexLocker lock(&mutex);
                outcome.lines << line;
            },
            stop, wakeup, automator::LoopTiming{100, 10, 0, 0, {}});
        loop.pass();
        loop.pass();
        outcome.goods = goodsOut(files);
        return outcome;
    }

    // The preview of each in turn: the hostile one gives no picture. `full`:
    // the full-page view's, of up to 6000 pixels a side.
    Outcome preview(const QStringList &files, bool full)
    {
        Outcome outcome;
        outcome.goods = true;
        for (const QString &file : files) {
            QElapsedTimer clock;
            clock.start();
            const bool shown = !(full ? lists::loadFullPage(in(file), 1, {})
                                      : lists::loadPreviewPage(in(file), 1, {}, QSize(400, 400)))
                                    .image.isNull();
            const bool hostile = file.startsWith("hostile");
            if (shown == hostile)
                outcome.lines << QStringLiteral("%1 was %2 shown (%3 ms)")
                                     .arg(file, shown ? "" : "not")
                                     .arg(clock.elapsed());
            outcome.goods = outcome.goods && (shown || hostile);
        }
        return outcome;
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
    const auto before = digests();

    testsupport::TreePeak peak;
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    switch (c.run) {
    case Run::Image:
        outcome = imageRun(c.mode, files);
        break;
    case Run::MergedPdf:
        outcome = mergedPdf(files);
        break;
    case Run::Optimizer:
        outcome = optimizer(files);
        break;
    case Run::Bates:
        outcome = bates(files);
        break;
    case Run::HotFolder:
        outcome = hotFolder(files);
        break;
    case Run::Preview:
        outcome = preview(files, c.bomb == Bomb::GiantJpeg || c.bomb == Bomb::GiantPng);
        break;
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 peakMb = peak.stop();

    const std::string said = outcome.lines.join(" | ").toStdString();
    std::printf("peak %lld MB, %lld ms\n", peakMb, elapsed);
    EXPECT_GT(peakMb, 0);
    EXPECT_LT(peakMb, c.peakMb) << said;
    // No clock bounds a case: every limit counts work (a helper's and qf's
    // processor time, memory, pages), so a busy machine makes a case slower,
    // never different; a hang ends at the test's own time-out.
    for (const QString &file : files.mid(1, c.hostile)) {
        if (c.lines.empty()) {
            EXPECT_TRUE(outcome.lines.filter(file).isEmpty()) << said;
        } else {
            bool found = false;
            for (const char *line : c.lines)
                found = found || outcome.lines.contains(QString::fromUtf8(line).arg(file));
            EXPECT_TRUE(found) << file.toStdString() << ": " << said;
        }
    }
    EXPECT_TRUE(outcome.goods) << said;
    EXPECT_EQ(digests(), before) << "no input changed";
    EXPECT_EQ(workFilesLeft(), QStringList()) << "nothing of ours left behind";
}

// Where a page runs out, whichever ran out first on this machine is said.
const std::vector<const char *> kPageRanOut{"%1: page 1 needs more memory than a page may have",
                                            "%1: page 1 took too long to draw and was given up"};
const std::vector<const char *> kTextRanOut{
    "The text of page 1 of %1 could not be read: it needs more memory than a page may have",
    "The text of page 1 of %1 could not be read: it took too long to draw and was given up"};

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
