// The image run against pages that would take its page reader's memory or
// time, and against a page reader that is broken itself: hostile files end
// with a line that says what ran out, within the memory budget of the whole
// process tree; good files between them come out; a broken reader is blamed,
// not the files, and the run stops trying after a few.

#include "convert/image/imagerun.h"
#include "convert/image/naming.h"

#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/ocr.h"
#include "platform/tiffreader.h"
#include "run/readerfailures.h"
#include "support/brokenreader.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using imagerunfixture::conversion;
using imagerunfixture::job;
using imagerunfixture::lines;

namespace
{

int tiffPages(const QString &path)
{
    return platform::probeTiff(path).pageCount;
}

// Three good PDFs through a merged TIFF run whose page reader is the fake one
// broken as `fault` says.
void runGoodFilesWithABrokenReader(const char *fault)
{
    const testsupport::BrokenReader reader(fault);
    ASSERT_TRUE(reader.ready());
    QTemporaryDir in, out;
    const QStringList names{"good-a.pdf", "good-b.pdf", "good-c.pdf", "good-d.pdf"};
    ConversionRun run = conversion(convert::image::modes::merged, out.path());
    for (const QString &name : names) {
        ASSERT_TRUE(docmaker::makePdf(in.filePath(name), 2));
        run.jobs.push_back(job(in.path(), name, 2, "1-2"));
    }
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    // What the run spends on the reader: two helpers at most for each file,
    // a fresh one after the first.
    EXPECT_LE(reader.takeStarts(), 2 * int(names.size()));

    const QStringList said = lines(state);
    for (int i = 0; i < run::ReaderFailures::inARow; ++i)
        EXPECT_TRUE(said.contains(run::readerFailedLine(names[i]))) << said.join(" | ").toStdString();
    EXPECT_TRUE(said.contains(run::ReaderFailures::stopLine())) << said.join(" | ").toStdString();
    EXPECT_EQ(said.filter("good-d.pdf"), QStringList{"Not converted, as the run stopped: good-d.pdf"})
        << "not tried once the reader keeps failing, and named";
    EXPECT_FALSE(said.join('\n').contains("faulty"));
    EXPECT_FALSE(said.join('\n').contains("damaged"));
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

} // namespace

TEST(ReaderFailure, AReaderThatEndsAtOnceIsBlamedAndTheRunStopsTryingSoon)
{
    runGoodFilesWithABrokenReader("ends");
}

TEST(ReaderFailure, AReaderThatNeverAnswersIsBlamedAndTheRunStopsTryingSoon)
{
    runGoodFilesWithABrokenReader("mute");
}

// A reader that fails for good in the middle of a merged run: the run stops,
// and the merged file it saves says, in the last line, which files and how
// many of their pages it lacks: never "Saved" as if it were whole.
TEST(ReaderFailure, AMergedFileOfARunTheReaderStoppedSaysWhatItLacks)
{
    testsupport::BrokenReader reader("none"); // the fake reader, working
    ASSERT_TRUE(reader.ready());
    QTemporaryDir in, out;
    // Once a-breaks.pdf is read, the reader fails for good.
    qputenv("FOLVANE_FAKE_HELPER_BREAKS", QFile::encodeName(in.filePath("broken")));
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_FAKE_HELPER_BREAKS"); });
    const QStringList names{"a-breaks.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
    ConversionRun run = conversion(convert::image::modes::merged, out.path());
    for (const QString &name : names) {
        ASSERT_TRUE(docmaker::makePdf(in.filePath(name), 1));
        run.jobs.push_back(job(in.path(), name, 1, "1"));
    }
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    const QStringList said = lines(state);
    ASSERT_TRUE(said.contains(run::ReaderFailures::stopLine())) << said.join(" | ").toStdString();
    ASSERT_EQ(said.filter("has been Saved").size(), 1) << said.join(" | ").toStdString();
    const QString merged = said.filter("has been Saved").first().section(' ', 0, 0);
    EXPECT_EQ(tiffPages(QDir(out.path()).filePath(merged)), 1);
    // What the saved file lacks is the run's last word.
    EXPECT_TRUE(
        said.last().startsWith(merged + " is not whole: the page reader of Folvane failed, and it lacks "))
        << said.join(" | ").toStdString();
    EXPECT_TRUE(said.last().endsWith("lacks b.pdf, c.pdf, d.pdf, e.pdf")) << said.last().toStdString();
}

// A page whose reader is killed while it draws, in the fresh reader too, is
// named with what happened, between good files that come out; in the text
// mode its file is not said to have no text: it goes to the error list.
TEST(ReaderFailure, APageTheReaderEndsOnEveryTimeIsNamedWithWhatHappened)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in.filePath("a.pdf"), {"The first good page"}));
    ASSERT_TRUE(pdfbombs::slowPage(in.filePath("slow.pdf")));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in.filePath("c.pdf"), {"The last good page"}));
    for (const QString &mode : {convert::image::modes::singleTiff, convert::image::modes::text}) {
        SCOPED_TRACE(mode.toStdString());
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        ConversionRun run = conversion(mode, out.path());
        for (const char *name : {"a.pdf", "slow.pdf", "c.pdf"})
            run.jobs.push_back(job(in.path(), name, 1, "1"));
        RunState state;
        {
            // Every reader that has worked a second on a page is killed.
            const testsupport::KillsAtWork killer(
                [] { return platform::PageHelperPool::forRuns().runningHelpers(); }, 1.0);
            convert::image::processall(run, state, convert::ImageRunPolicy::current());
        }
        const QStringList said = lines(state);
        const std::string all = said.join(" | ").toStdString();
        // One line for the page: what could not be done, then why. The text
        // mode's reader ends on the page's text, or, where that is blank, on
        // the drawing that is to be recognised.
        QStringList slow = said.filter("slow.pdf");
        slow.removeAll("slow.pdf is being Processed");
        if (mode == convert::image::modes::singleTiff) {
            EXPECT_EQ(slow,
                      QStringList{"Unable to Extract Page 1 of slow.pdf: the page reader ended while drawing "
                                  "the page"})
                << all;
        } else {
            ASSERT_EQ(slow.size(), 1) << all;
            EXPECT_TRUE(slow[0].contains(
                QRegularExpression("^(Unable to Extract Page 1 of slow.pdf: its text could not be read "
                                   "\\(|The text of page 1 of "
                                   "slow.pdf could not be recognised: )the page reader ended while")))
                << all;
        }
        EXPECT_FALSE(said.contains("No Text Found")) << all;
        if (mode == convert::image::modes::text) {
            EXPECT_TRUE(state.errorlist().contains("slow.pdf")) << all;
        }
        EXPECT_FALSE(state.errorlist().contains("a.pdf")) << all;
        EXPECT_TRUE(testsupport::holdsOutputOf(out.path(), "a.pdf")) << all;
        EXPECT_TRUE(testsupport::holdsOutputOf(out.path(), "c.pdf")) << all;
        EXPECT_FALSE(testsupport::holdsOutputOf(out.path(), "slow.pdf")) << all;
    }
}

// Bombs of memory and of time between good files, several of them at once in
// one merged run under a budget of 1 GB for the application and its helpers:
// the whole process tree stays within it, each bomb gets a line that says
// what ran out (a document that cannot even be opened within its share, one
// line for the whole file), and every good page comes out.
TEST(ReaderBounds, HostileFilesInOneRunStayWithinTheBudgetAndEachGetsItsLine)
{
    constexpr qint64 budgetMb = 1024;
    qputenv("FOLVANE_MEMORY_BUDGET_MB", QByteArray::number(budgetMb));
    QTemporaryDir in, out;
    ConversionRun run = conversion(convert::image::modes::merged, out.path());
    const QStringList order{"good-1.pdf",   "states-1.pdf", "good-2.pdf", "xref.pdf",
                            "states-2.pdf", "slow.pdf",     "good-3.pdf"};
    for (const QString &name : order) {
        const QString path = in.filePath(name);
        ASSERT_TRUE(name.startsWith("good")     ? docmaker::makePdf(path, 1)
                    : name.startsWith("states") ? pdfbombs::stateBomb(path)
                    : name.startsWith("xref")   ? pdfbombs::xrefSizeBomb(path, 30000000)
                                                : pdfbombs::slowPage(path));
        run.jobs.push_back(job(in.path(), name, 1, "1"));
    }
    RunState state;
    testsupport::TreePeak peak;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    const qint64 peakMb = peak.stop();

    const QStringList said = lines(state);
    const QString all = said.join(" | ");
    EXPECT_LT(peakMb, budgetMb) << all.toStdString();
    EXPECT_GT(peakMb, 0);
    // What ran out is said in the page's one line, whichever ran out first
    // on this machine.
    const auto pageLines = [&said](const QString &name) {
        QStringList named = said.filter(name);
        named.removeAll(name + " is being Processed");
        return named;
    };
    for (const QString states : {"states-1.pdf", "states-2.pdf"}) {
        const QString unable = "Unable to Extract Page 1 of " + states;
        const QStringList named = pageLines(states);
        EXPECT_TRUE(named == QStringList{unable + ": the page needs more memory than a page may have"} ||
                    named == QStringList{unable + ": the page took too long to draw and was given up"})
            << states.toStdString() << ": " << all.toStdString();
    }
    EXPECT_EQ(
        pageLines("slow.pdf"),
        QStringList{"Unable to Extract Page 1 of slow.pdf: the page took too long to draw and was given up"})
        << all.toStdString();
    const QStringList xref = pageLines("xref.pdf");
    EXPECT_TRUE(xref == QStringList{"xref.pdf took too long to open and was given up"} ||
                xref == QStringList{"xref.pdf needs more memory than a document may have"})
        << all.toStdString();
    // The file whose line says it was given up is listed as failed, once.
    EXPECT_EQ(state.errorlist().count(in.filePath("xref.pdf")), 1) << state.errorlist().toStdString();
    EXPECT_FALSE(all.contains("too large to be loaded"));
    EXPECT_FALSE(all.contains("page reader of Folvane"));
    EXPECT_EQ(tiffPages(out.filePath("All.tif")), 3) << all.toStdString();
}

// Text recognition that cannot draw its page says so, and why; the file is
// not said to hold no text.
TEST(ReaderBounds, TextModeSaysRecognitionFailedAndWhyNotThatNoTextWasFound)
{
    if (!platform::ocr::available())
        GTEST_SKIP() << "no text recognition here";
    // Room for a page at screen resolution, not for one at 300 dpi.
    qputenv("FOLVANE_MEMORY_BUDGET_MB", "200");
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("scan.pdf"), 1));
    ConversionRun run = conversion(convert::image::modes::text, out.path());
    run.jobs = {job(in.path(), "scan.pdf", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    const QStringList said = lines(state);
    EXPECT_TRUE(said.contains("The text of page 1 of scan.pdf could not be recognised: it needs more memory "
                              "than a page may have"))
        << said.join(" | ").toStdString();
    EXPECT_FALSE(said.contains("No Text Found"));
    EXPECT_TRUE(state.errorlist().contains("scan.pdf"));
}

namespace
{

// A PDF of three pages: the first and the last a blue square on 200 points,
// the second a page dictionary with `middle`'s entries, which may refer to
// `objects`, numbered from 7.
QByteArray threePages(const QByteArray &middle, const std::vector<QByteArray> &objects = {})
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const QByteArray square = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>";
    w.object(3, square);
    w.object(4, "<< /Type /Page /Parent 2 0 R " + middle + " >>");
    w.object(5, square);
    w.object(6, pdfbombs::Writer::stream({}, "0 0 1 rg 10 10 50 50 re f"));
    for (size_t i = 0; i < objects.size(); ++i)
        w.object(int(i) + 7, objects[i]);
    return w.withTable();
}

} // namespace

// A page over one of our limits, the second of three, between two good files:
// the page is named with why, in one line, and the file is not called too
// large; a PDF's other pages are saved, a TIFF's row ends at that page.
TEST(ReaderBounds, APageOverALimitIsNamedInOneLineAndNotItsFile)
{
    QTemporaryDir in, out;
    // A bilevel row wider than a TIFF page may be read (four bytes a pixel
    // within 256 MB): 8 MB on disk, written at once.
    docmaker::TiffPageSpec wide;
    wide.width = (256 << 20) / 4 + 8;
    wide.height = 1;
    wide.bitsPerSample = 1;
    wide.compression = COMPRESSION_NONE;
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("wide.tif"), {{}, wide, {}}));
    const struct {
        const char *name;
        QByteArray bytes; // none: made above
        QStringList said; // the lines that name the file, past its routine ones
        int saved;        // pages of its TIFF
    } cases[] = {
        {"box.pdf",
         threePages("/MediaBox [0 0 60000 60000] /Contents 6 0 R"),
         {"Unable to Extract Page 2 of box.pdf: the page is too large to be drawn"},
         2},
        {"content.pdf",
         threePages(
             "/MediaBox [0 0 200 200] /Contents 7 0 R",
             {pdfbombs::Writer::stream("/Filter /FlateDecode",
                                       pdfbombs::flatedBlanks("0 0 1 rg 10 10 50 50 re f\n", 1LL << 30))}),
         {"Unable to Extract Page 2 of content.pdf: the page's drawing unpacks to more than 256 MB"},
         2},
        {"wide.tif",
         {},
         {"wide.tif: page 2 is too large to be read",
          "There is an error loading wide.tif. Please Check that it is not faulty."},
         1},
    };
    ConversionRun run = conversion(QStringLiteral("Extract One File to One Multipages TIFF"), out.path());
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 1));
    run.jobs.push_back(job(in.path(), "a.pdf", 1, "1"));
    for (const auto &c : cases) {
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(pdfbombs::save(in.filePath(c.name), c.bytes));
        }
        run.jobs.push_back(job(in.path(), c.name, 3, "1-3"));
    }
    ASSERT_TRUE(docmaker::makePdf(in.filePath("z.pdf"), 1));
    run.jobs.push_back(job(in.path(), "z.pdf", 1, "1"));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    const QStringList said = lines(state);
    const std::string all = said.join(" | ").toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString base = QFileInfo(name).completeBaseName();
        QStringList named = said.filter(name);
        named.removeAll(name + " is being Processed");
        named.removeAll(name + " Added to Multipage TIFF");
        named.removeAll(base + ".TIF has been Saved");
        EXPECT_EQ(named, c.said) << all;
        EXPECT_EQ(tiffPages(out.filePath(base + ".TIF")), c.saved) << all;
    }
    EXPECT_EQ(tiffPages(out.filePath("a.TIF")), 1) << all;
    EXPECT_EQ(tiffPages(out.filePath("z.TIF")), 1) << all;
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 5) << all;
    // A TIFF whose page cannot be read is listed as faulty; a PDF that lost a page is not.
    EXPECT_EQ(state.errorlist(), in.filePath("wide.tif") + "\n");
}
