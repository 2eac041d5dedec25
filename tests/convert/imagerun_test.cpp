/*
 * Runs whole image conversions and judges them by what they leave behind. Sources are made in a
 * temporary folder, a ConversionRun holds the mode, options and jobs, and processall works through
 * the jobs while it puts status lines, failed inputs and progress into a RunState. The tests then
 * read the output folder, the files themselves (through Qt, tiffinfo, exiftool or pdftotext) and
 * the lines. Some change the environment or set a line watcher before the run, to bring about a
 * stop, a stuck tool or a bound on memory.
 */
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/image/pageshape.h"

#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/tiffreader.h"
#include "support/jpegmaker.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using imagerunfixture::conversion;
using imagerunfixture::job;
using imagerunfixture::lines;
using imagerunfixture::makeTextPdf;

namespace
{

// Hidden files are included, so a temporary file left under a dotted name would fail the
// comparison. The list is sorted by name, so expected lists follow the names and not the order of
// the jobs. Folders are not in it.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened gives an empty digest, not a failure. Take the first digest while
// the file is known to exist, or two absent files would compare as equal.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. A
// failed tool therefore marks the test as failed, and the text it did print is still returned.
QString tiffinfo(const QString &path)
{
    const auto result = testsupport::runTool(QStringLiteral("tiffinfo"), {path});
    EXPECT_TRUE(result.ok()) << result.standardError.constData();
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

// The five rows make six pages: one from the PNG, three from the PDF and two from the TIFF. The
// damaged picture and the locked PDF give none, but they must not end the run or shift the order
// of the rest.
TEST(ImageRun, AMergedTiffTakesEveryPageInListOrderWithEachSourcesCompression)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.png"), 100, 80, QColor(200, 30, 30), "PNG"));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("report.pdf"), 3, {}, 200, 300));
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("scan.tif"), {{64, 60}, {70, 60}}));
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("broken.jpg"), "not a picture"));
    ASSERT_TRUE(
        docmaker::encryptPdf(in.filePath("report.pdf"), in.filePath("locked.pdf"), "right", "owner", 256));

    ConversionRun run =
        conversion(QStringLiteral("Merge All Documents to a Single Multipages TIFF"), out.path());
    run.options.mtiffcompression = 4; // CCITT G4
    // The job claims three pages, but the password given is not the one the file was encrypted
    // with, so none can be read.
    auto locked = job(in.path(), "locked.pdf", 3, "1-3");
    locked.unlockpassword = QStringLiteral("wrong");
    run.jobs = {job(in.path(), "photo.png", 1, "1"), job(in.path(), "broken.jpg", 1, "1"),
                job(in.path(), "report.pdf", 3, "1-3"), locked, job(in.path(), "scan.tif", 2, "1-2")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_EQ(filesIn(out.path()), QStringList{"All.tif"});
    const QString merged = out.filePath("All.tif");
    // The sources have different widths, so the widths alone show which source each page came from
    // and that the order is that of the jobs.
    const int widths[] = {100, 200, 200, 200, 64, 70};
    EXPECT_EQ(platform::probeTiff(merged).pageCount, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(platform::readTiffPage(merged, i, 0).image.width(), widths[i]) << i;
    // The colour PNG page is LZW colour; the pages after it keep G4.
    const QStringList pages = tiffinfo(merged).split(QStringLiteral("TIFF Directory at offset"));
    ASSERT_EQ(pages.size(), 7); // the text before the first page, then one part per page
    EXPECT_TRUE(pages[1].contains("Compression Scheme: LZW"));
    EXPECT_TRUE(pages[1].contains("Photometric Interpretation: RGB color"));
    for (int i = 2; i < 7; ++i)
        EXPECT_TRUE(pages[i].contains("Compression Scheme: CCITT Group 4")) << i;

    const QStringList said = lines(state);
    EXPECT_TRUE(said.contains("There is an error loading broken.jpg. Please Check that it is not faulty."));
    EXPECT_TRUE(said.contains("There is an error loading locked.pdf. Please Check that it is not faulty."));
    // The error list holds full paths, one to a line and in the order of the jobs, where the
    // status lines give just the file name.
    EXPECT_EQ(state.errorlist(), in.filePath("broken.jpg") + "\n" + in.filePath("locked.pdf") + "\n");
    EXPECT_EQ(said.count("report.pdf Added to Multipage TIFF"), 3);
    EXPECT_EQ(said.last(), "All.tif has been Saved");
    // Progress counts rows, and the two that failed count as well.
    EXPECT_EQ(state.nowvalue(), 5);
}

// The file of a row is finished when the row ends, not when its last page succeeds. Otherwise a
// failing last page would leave the file open or carry its pages into the next row's file.
TEST(ImageRun, OneFileModeFinishesEachRowsFileAndAFailingLastPageStillFinishesIt)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 2));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("b.pdf"), 1));
    ConversionRun run = conversion(QStringLiteral("Extract One File to One Multipages TIFF"), out.path());
    // Page 5 of a two-page file cannot be had: the row still gets its file.
    run.jobs = {job(in.path(), "a.pdf", 2, "1,2,5"), job(in.path(), "b.pdf", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_EQ(filesIn(out.path()), (QStringList{"a.TIF", "b.TIF"}));
    EXPECT_EQ(platform::probeTiff(out.filePath("a.TIF")).pageCount, 2);
    EXPECT_EQ(platform::probeTiff(out.filePath("b.TIF")).pageCount, 1);
    const QStringList said = lines(state);
    EXPECT_TRUE(said.contains("Unable to Extract Page 5 of a.pdf"));
    // One line for the file as a whole, not one for each of its pages.
    EXPECT_EQ(said.count("a.TIF has been Saved"), 1);
    EXPECT_EQ(said.count("b.TIF has been Saved"), 1);
    // A one-page source has just its saved line in this mode. A source with several pages does get
    // a line for each page added, which the test of a stop within a row counts on.
    EXPECT_FALSE(said.contains("b.pdf Added to Multipage TIFF"));
}

// A page whose drawing unpacks to a gigabyte is refused by the page reader at
// once; the run says why and goes on with the next file.
TEST(ImageRun, APageThatUnpacksTooFarIsCalledTooLargeAndTheRunGoesOn)
{
    QTemporaryDir in, out;
    // The drawing unpacks to 1 GB, four times the 256 MB that the line below names as the bound.
    ASSERT_TRUE(pdfbombs::contentBomb(in.filePath("bomb.pdf"), 1LL << 30));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("b.pdf"), 1));
    ConversionRun run = conversion(QStringLiteral("Extract One File to One Multipages TIFF"), out.path());
    run.jobs = {job(in.path(), "bomb.pdf", 1, "1"), job(in.path(), "b.pdf", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    // The refused page was the row's only one, so no TIFF is made for that row, not even an empty
    // one.
    EXPECT_EQ(filesIn(out.path()), QStringList{"b.TIF"});
    const QStringList said = lines(state);
    // One line for the page: what could not be done, then why.
    QStringList bomb = said.filter("bomb.pdf");
    // The filter keeps each line that names the file. With the head line taken out, exactly one
    // must remain, so a second, more general error line would fail the test.
    bomb.removeAll("bomb.pdf is being Processed");
    EXPECT_EQ(bomb,
              QStringList{"Unable to Extract Page 1 of bomb.pdf: the page's drawing unpacks to more than "
                          "256 MB"})
        << state.texttoadd().toStdString();
    EXPECT_EQ(said.count("b.TIF has been Saved"), 1);
}

// Outputs are saved into the folder their sources lie in. A name that differs from an existing one
// just in case counts as taken: a.JPG is not written beside a.jpg but becomes a_new.JPG, and the
// following outputs count on with a_new2 and a_new3.
TEST(ImageRun, OutputsBesideTheirSourcesNeverReplaceAnySourceOrEachOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makeImage(dir.filePath("a.jpg"), 80, 60, Qt::blue, "JPEG"));
    ASSERT_TRUE(docmaker::makeTiff(dir.filePath("a.tif"), {{80, 60}}));
    QTemporaryDir other;
    // A source of the same name in another folder, 90 pixels wide where the others are 80, so that
    // its output can be recognised by its width.
    ASSERT_TRUE(docmaker::makeTiff(other.filePath("a.tif"), {{90, 60}}));
    const QByteArray jpg = digest(dir.filePath("a.jpg")), tif = digest(dir.filePath("a.tif"));

    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page JPEG"), dir.path());
    run.jobs = {job(dir.path(), "a.jpg", 1, "1"), job(dir.path(), "a.tif", 1, "1"),
                job(other.path(), "a.tif", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_EQ(digest(dir.filePath("a.jpg")), jpg);
    EXPECT_EQ(digest(dir.filePath("a.tif")), tif);
    // Three outputs beside two sources: a.jpg, the first a.tif and the a.tif of the other folder
    // each want the same name and get their own.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"a.jpg", "a.tif", "a_new.JPG", "a_new2.JPG", "a_new3.JPG"}));
    EXPECT_EQ(QImage(dir.filePath("a_new3.JPG")).width(), 90);
    EXPECT_TRUE(state.errorlist().isEmpty());
}

// In the three fixed modes the mode sets the format for both pictures. In the custom mode the page
// does: the red one goes by cformat to JPEG, the grey one by bformat to TIFF.
TEST(ImageRun, SingleFormatsAndTheCustomFormatByPageColour)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makeImage(in.filePath("red.png"), 60, 60, Qt::red, "PNG"));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("grey.png"), 60, 60, QColor(128, 128, 128), "PNG"));
    struct Row {
        const char *mode;
        QStringList files;
    } rows[] = {
        {"Extract to Multiple Single Page TIFF", {"grey.TIF", "red.TIF"}},
        {"Extract to Multiple Single Page PNG", {"grey.PNG", "red.PNG"}},
        {"Extract to Multiple Single Page HEIC", {"grey.HEIC", "red.HEIC"}},
        {"Extract to Multiple Single Page (Custom Page Format)", {"grey.TIF", "red.JPG"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        QTemporaryDir save;
        ConversionRun run = conversion(QString::fromLatin1(row.mode), save.path());
        // Set for all rows; the fixed modes are expected to pay no heed to these two.
        run.options.cformat = QStringLiteral("JPEG");
        run.options.bformat = QStringLiteral("TIFF");
        run.jobs = {job(in.path(), "red.png", 1, "1"), job(in.path(), "grey.png", 1, "1")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        EXPECT_EQ(filesIn(save.path()), row.files);
        // The second name in the sorted list is the red picture's, although its job runs first.
        EXPECT_TRUE(lines(state).contains(row.files[1] + " has been Saved"));
    }
}

// The text of a source goes into one file, but it is taken page by page: pages 2 and 3 of the
// first source are wanted, and its first page must not slip in. A source in which no page has text
// gives no file.
TEST(ImageRun, TextModeTakesEachListedPagesOwnTextOnce)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(
        makeTextPdf(in.filePath("notes.pdf"), {"first page words", "second page words", "third page words"}));
    ASSERT_TRUE(makeTextPdf(in.filePath("empty.pdf"), {"", ""}));
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Text Files"), out.path());
    run.jobs = {job(in.path(), "notes.pdf", 3, "2-3"), job(in.path(), "empty.pdf", 2, "1-2")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_EQ(filesIn(out.path()), QStringList{"notes.TXT"});
    QFile written(out.filePath("notes.TXT"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // pdftotext reads the same two pages as a second opinion. Runs of white space are reduced to
    // one blank on both sides, since line ends and page breaks need not agree.
    const auto peer =
        testsupport::runTool("pdftotext", {"-f", "2", "-l", "3", in.filePath("notes.pdf"), "-"});
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(QString::fromUtf8(written.readAll()).simplified(),
              QString::fromUtf8(peer.standardOutput).simplified());
    const QStringList said = lines(state);
    // Two pages of notes.pdf and two of empty.pdf: one attempt for each listed page.
    EXPECT_EQ(said.count("Trying to Extract Text .... "), 4);
    EXPECT_TRUE(said.contains("notes.TXT has been Saved"));
    EXPECT_EQ(said.last(), "No Text Found");
    // Each page: its head, the text attempt, then its own page line.
    const qsizetype second = said.indexOf("Page 2 is being Processed");
    ASSERT_GE(second, 2);
    EXPECT_EQ(said.mid(second - 2, 4),
              (QStringList{"notes.pdf is being Processed", "Trying to Extract Text .... ",
                           "Page 2 is being Processed", "notes.pdf is being Processed"}));
    // notes.pdf starts at page 2, so a second such line would mean that a page outside its list
    // was read.
    EXPECT_EQ(said.count("Page 1 is being Processed"), 1); // empty.pdf's
}

// The lines are compared as a whole list, so the file must not get a line saying that it is being
// processed, nor one for its page.
TEST(ImageRun, ASourceOfNoKnownKindGetsTheLoadLineAlone)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("notes.docx"), "not a picture"));
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page PNG"), out.path());
    run.jobs = {job(in.path(), "notes.docx", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    EXPECT_EQ(lines(state),
              QStringList{"There is an error loading notes.docx. Please Check that it is not faulty."});
    EXPECT_TRUE(filesIn(out.path()).isEmpty());
}

// The source is a picture and has no text of its own, so the words can only come from recognition.
TEST(ImageRun, TextModeRecognisesAScan)
{
    QTemporaryDir in, out;
    QImage scan(1400, 400, QImage::Format_RGB32);
    scan.fill(Qt::white);
    {
        // The painter lives in a block of its own, so that it is done with the picture before the
        // picture is saved.
        QPainter painter(&scan);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(100, 200, QStringLiteral("Harbour lights"));
    }
    // 11811 dots to the metre are 300 dpi (11811 x 0.0254 = 300.0), a usual resolution for a scan.
    scan.setDotsPerMeterX(11811);
    scan.setDotsPerMeterY(11811);
    ASSERT_TRUE(scan.save(in.filePath("scan.png")));
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Text Files"), out.path());
    run.jobs = {job(in.path(), "scan.png", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    QFile written(out.filePath("scan.TXT"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared exactly, without trimming: a blank or a line end after the recognised words would
    // fail here.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), QStringLiteral("Harbour lights"));
    EXPECT_TRUE(lines(state).contains("Starting OCR .... "));
}

// The save folder does not exist and must not be created by the run. Each output fails for itself,
// and the run still reaches its end.
TEST(ImageRun, AMissingSaveInIsReportedPerOutputAndTheRunGoesOn)
{
    QTemporaryDir in, parent;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("r.pdf"), 2));
    const QString gone = parent.filePath("removed");
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page PNG"), gone);
    run.jobs = {job(in.path(), "r.pdf", 2, "1-2")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(filesIn(parent.path()).isEmpty());
    const QStringList said = lines(state);
    // Two pages, two outputs, two lines, whereas the error list below names the source once,
    // however many of its outputs failed.
    EXPECT_EQ(said.filter(" could not be saved: ").size(), 2);
    EXPECT_FALSE(said.join('\n').contains("has been Saved"));
    EXPECT_EQ(state.errorlist(), in.filePath("r.pdf") + "\n"); // the input, once
    // The row counts as done even though nothing of it was saved.
    EXPECT_EQ(state.nowvalue(), 1);
}

// The stop is already set when processall starts. The run must say so once and must not leave an
// empty All.tif behind.
TEST(ImageRun, AStopGivenBeforeTheRunReachesItsFirstRowWritesNothing)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 1));
    ConversionRun run =
        conversion(QStringLiteral("Merge All Documents to a Single Multipages TIFF"), out.path());
    run.jobs = {job(in.path(), "a.pdf", 1, "1")};
    RunState state;
    state.requestStop();
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    // The blank at the end belongs to the line, and the other tests that look for a stop match it
    // the same way.
    EXPECT_EQ(lines(state), QStringList{"Processing Terminated by User "});
    EXPECT_TRUE(filesIn(out.path()).isEmpty());
}

// A Stop given while a row is written ends the reads of the row in hand at
// once: that row is left unfinished (a stop at its last page's line leaves
// nothing of it out), the next row is never reached, and the merged file is
// finished with the pages written, saying what it lacks of the row cut short.
// A file of the cut row's own pages is not saved, and its line says so; the
// rows before it stand.
TEST(ImageRun, StopWithinARowLeavesItUnfinishedAndFinishesTheMergedFile)
{
    QTemporaryDir in;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 2, {}, 200, 200));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("b.pdf"), 30, {}, 200, 200));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("c.pdf"), 2, {}, 200, 200));
    // The first two cases differ in where the stop falls. After b's thirtieth page the source is
    // complete, so All.tif holds 2 + 30 = 32 pages and progress is 2. After the third page it
    // holds 2 + 3 = 5, names what it lacks, and progress stays at 1, since just a.pdf was
    // finished.
    const struct {
        const char *what;
        QString mode;
        int stopAt; // the Stop comes at this "b.pdf Added to Multipage TIFF" line
        QStringList files;
        int mergedPages; // All.tif's, 0 when there is none
        QString lacks;   // the merged file's last line when it lacks part of b.pdf
        qint64 progress;
        QStringList unwritten; // the lines of the outputs begun and not written
    } cases[] = {
        {"merged, at b's last page", convert::image::modes::merged, 30, {"All.tif"}, 32, {}, 2, {}},
        {"merged, at b's third page",
         convert::image::modes::merged,
         3,
         {"All.tif"},
         5,
         "All.tif is not whole: the run was stopped, and it lacks b.pdf (3 of its 30 pages are in it)",
         1,
         {}},
        {"one file each, at b's third page",
         convert::image::modes::oneFile,
         3,
         {"a.TIF"},
         0,
         {},
         1,
         {"b.TIF could not be saved: the run was stopped"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        ConversionRun run = conversion(c.mode, out.path());
        run.jobs = {job(in.path(), "a.pdf", 2, "1-2"), job(in.path(), "b.pdf", 30, "1-30"),
                    job(in.path(), "c.pdf", 2, "1-2")};
        RunState state;
        int added = 0;
        // The watcher is called in the middle of the run, as a line is given, which places the
        // stop at an exact page without any timing. Both it and its counter have to outlive
        // processall.
        state.setLineWatcher([&](const QString &line) {
            // The counter moves just for b.pdf's lines, because && does not look at its right side
            // for others; the pages of a.pdf are not counted.
            if (line == "b.pdf Added to Multipage TIFF" && ++added == c.stopAt)
                state.requestStop();
        });
        convert::image::processall(run, state, convert::ImageRunPolicy::current());

        const QStringList said = lines(state);
        const std::string text = said.join(" | ").toStdString();
        EXPECT_EQ(said.count("Processing Terminated by User "), 1) << text;
        // The count equals the page at which the stop came: not one more page is added after it.
        EXPECT_EQ(said.count("b.pdf Added to Multipage TIFF"), c.stopAt) << text;
        EXPECT_TRUE(said.filter("c.pdf").isEmpty()) << text;
        EXPECT_EQ(filesIn(out.path()), c.files);
        if (c.mergedPages > 0) {
            EXPECT_EQ(platform::probeTiff(out.filePath("All.tif")).pageCount, c.mergedPages);
            // The last line tells the two merged cases apart: saved as usual if b.pdf is complete,
            // otherwise the line about the part it lacks.
            EXPECT_EQ(said.last(), c.lacks.isEmpty() ? QString("All.tif has been Saved") : c.lacks) << text;
        }
        EXPECT_EQ(said.filter("could not be saved"), c.unwritten) << text;
        EXPECT_EQ(state.errorlist(), "") << "a stop fails no file";
        EXPECT_EQ(state.nowvalue(), c.progress);
    }
}

// A Stop that comes while a page's output is being finished (exiftool writes
// its resolution) ends that too, on the last page of the last row as well:
// that output is not saved, and its line says so, the run says once that it
// was stopped, and what was saved before it stands.
TEST(ImageRun, AStopWhileAnOutputIsFinishedLeavesItUnsaved)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 2, {}, 200, 200));
    ConversionRun run = conversion(convert::image::modes::png, out.path());
    run.jobs = {job(in.path(), "a.pdf", 2, "1-2")};
    RunState state;
    // By the time this line comes, page 1 has been saved, so the stop hits page 2 between its
    // reading and its saving.
    state.setLineWatcher([&state](const QString &line) {
        if (line == "Page 2 is being Processed")
            state.requestStop();
    });
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    const QStringList said = lines(state);
    EXPECT_EQ(filesIn(out.path()), QStringList{"a Page 1.PNG"});
    EXPECT_EQ(said.count("Processing Terminated by User "), 1) << said.join(" | ").toStdString();
    EXPECT_EQ(said.last(), "Processing Terminated by User ");
    // Exactly one saved line: page 1 stands, and page 2 must not be called saved as well as
    // unsaved.
    EXPECT_EQ(said.filter("has been Saved"), QStringList{"a Page 1.PNG has been Saved"});
    EXPECT_EQ(said.filter("could not be saved"),
              QStringList{"a Page 2.PNG could not be saved: the run was stopped"});
    EXPECT_EQ(state.errorlist(), "") << "a stop fails no file";
}

// Four sources fail in four different ways, and the good one comes last on purpose: its output
// shows that none of the failures ended the run.
TEST(ImageRun, BadSourcesGetTheirLinesAndErrorListEntriesWhileTheBatchGoesOn)
{
    QTemporaryDir in, out;
    // A TIFF whose strips lie past its end, a huge declared PNG, a source
    // deleted after Start, then one good page.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("cut.tif"), docmaker::tiffDeclaring(300, 200)));
    // The header declares 100000 x 100000 pixels, which at 4 bytes a pixel would need 40 GB. The
    // file must be refused on what it declares, before room is made for the picture.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("huge.png"), docmaker::pngDeclaring(100000, 100000)));
    // Strips that all name the same data: refused at once, not at the page deadline.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("shared.tif"), docmaker::greyStrips(4096, true)));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("good.png"), 40, 30, Qt::blue, "PNG"));
    const QByteArray good = digest(in.filePath("good.png"));
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page PNG"), out.path());
    run.jobs = {job(in.path(), "cut.tif", 1, "1"), job(in.path(), "huge.png", 1, "1"),
                job(in.path(), "gone.pdf", 2, "1-2"), job(in.path(), "shared.tif", 1, "1"),
                job(in.path(), "good.png", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    EXPECT_EQ(filesIn(out.path()), QStringList{"good.PNG"});
    EXPECT_EQ(digest(in.filePath("good.png")), good);
    const QString errors = state.errorlist();
    // The line end after the path makes sure that the entry ends there. The order of the entries
    // is not checked here.
    for (const char *name : {"cut.tif", "huge.png", "gone.pdf", "shared.tif"})
        EXPECT_TRUE(errors.contains(in.filePath(name) + "\n")) << name;
    EXPECT_FALSE(errors.contains("good.png"));
    const QStringList said = lines(state);
    // Every source that fails says so in a line, TIFF pages too.
    for (const char *name : {"cut.tif", "huge.png", "gone.pdf", "shared.tif"})
        EXPECT_TRUE(said.contains(
            QStringLiteral("There is an error loading %1. Please Check that it is not faulty.").arg(name)))
            << name;
    // A damaged TIFF gets this line on top of the general one, which the loop above has checked.
    EXPECT_TRUE(said.contains("shared.tif is damaged and cannot be read"));
    EXPECT_EQ(said.last(), "good.PNG has been Saved");
}

// The three later steps, metadata, 48-bit colour and resolution, are applied to one file of two
// pages. A step that rewrote the file must keep what the others wrote, and both pages.
TEST(ImageRun, AfterStepsWriteMetadataAndFortyEightBitsBeforeTheOutputAppears)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("r.pdf"), 2, {}, 100, 100));
    ConversionRun run = conversion(QStringLiteral("Extract One File to One Multipages TIFF"), out.path());
    run.options.mincludeexif = true;
    run.options.museforallmeta = true;
    run.options.mpdfsubject = QStringLiteral("Harbour report");
    // 48 bits are three samples of 16, which exiftool shows as "16 16 16".
    run.options.mcolordepth48 = true;
    run.options.mdotperinch = 150;
    run.jobs = {job(in.path(), "r.pdf", 2, "1-2")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    ASSERT_EQ(filesIn(out.path()), QStringList{"r.TIF"});
    // Given three times, -s makes exiftool print bare values, one to a line and in the order asked
    // for, so they can be compared as a list.
    const auto tags =
        testsupport::runTool("exiftool", {"-s", "-s", "-s", "-XMP-dc:Description", "-BitsPerSample",
                                          "-XResolution", out.filePath("r.TIF")});
    ASSERT_TRUE(tags.ok()) << tags.standardError.constData();
    EXPECT_EQ(QString::fromUtf8(tags.standardOutput).split('\n', Qt::SkipEmptyParts),
              (QStringList{"Harbour report", "16 16 16", "150"}));
    // Rewriting the file for 16-bit samples must not drop the second page.
    EXPECT_EQ(platform::probeTiff(out.filePath("r.TIF")).pageCount, 2);
}

namespace
{

// The keys have the form "group:tag", such as "IFD0:Make". QMap::value gives an empty string for a
// tag that is not there, which is why the tests compare with "" to say that a tag is absent.
QMap<QString, QString> tagsOf(const QString &path)
{
    return testsupport::exiftoolTags(path);
}

// The application's resources while it lives, with `exiftool` (a shell
// script's body) as their exiftool, or without one. The runs' page reader
// keeps the program it found on its first use, so it is found first, in the
// real bundle: a run that starts it without one would find none.
class StandInExifTool
{
public:
    explicit StandInExifTool(const QByteArray &exiftool = {}) : m_old(qgetenv("FOLVANE_BUNDLE_DIR"))
    {
        platform::PageHelperPool::forRuns();
        // The folder is made in either case; without a script, what is lacking is just the program
        // in it.
        QDir(m_bundle.path()).mkpath("Contents/Resources/exiftool");
        if (!exiftool.isEmpty()) {
            QFile script(m_bundle.filePath("Contents/Resources/exiftool/exiftool"));
            if (script.open(QIODevice::WriteOnly))
                script.write("#!/bin/sh\n" + exiftool + '\n');
            // Closing writes out what is still buffered, so the script is whole on disk before it
            // is made executable and run.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // From here on, a look-up of the bundle through this variable finds the temporary one. It
        // holds for the whole process, so the object should live no longer than the run it is
        // meant for.
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(m_bundle.path()));
    }
    // The variable is put back before the members are destroyed, so it does not point at the
    // temporary folder once that is deleted.
    ~StandInExifTool() { qputenv("FOLVANE_BUNDLE_DIR", m_old); }

private:
    QByteArray m_old;
    QTemporaryDir m_bundle;
};

// An exiftool that answers every command with "done" and status 0, kept
// running or started for one command.
const QByteArray kLyingExifTool =
    "if [ \"$1\" != -stay_open ]; then echo done; exit 0; fi\n"
    "while read -r line; do case \"$line\" in -execute*) printf 'done\\n{ready%s}\\n' \"${line#-execute}\";; "
    "esac; done";

} // namespace

// Each format is written in its own way, so the steps after writing are checked for each
// single-page mode, with EXIF copying on and off. The output is read back with exiftool,
// independent of what the run says about it.
TEST(ImageRun, EverySinglePageOutputGetsItsAfterSteps)
{
    QTemporaryDir in;
    const QString camera = in.filePath("camera.jpg");
    ASSERT_TRUE(docmaker::makeImage(camera, 60, 40, QColor(200, 40, 40), "JPEG"));
    // Puts a camera's make and model into the source, so that a copy of its EXIF data can be
    // recognised in the output.
    ASSERT_TRUE(
        testsupport::runTool("exiftool", {"-overwrite_original", "-Make=Cam", "-Model=M1", camera}).ok());
    const QString pdf = in.filePath("two.pdf");
    ASSERT_TRUE(docmaker::makePdf(pdf, 2, {}, 100, 100));

    struct Case {
        const char *mode;
        const char *source;
        bool exif, rgb48;
        const char *output;
        const char *make;  // the camera's EXIF Make, or "" for none
        const char *title; // the XMP title, or "" for none
        bool subject;      // XMP-dc:Description is "Harbour report"
        const char *bits;  // BitsPerSample of a TIFF, else ""
    } cases[] = {
        {"Extract to Multiple Single Page TIFF", "camera.jpg", true, true, "camera.TIF", "Cam", "", true,
         "16 16 16"},
        {"Extract to Multiple Single Page TIFF", "camera.jpg", false, true, "camera.TIF", "", "", false,
         "16 16 16"},
        {"Extract to Multiple Single Page TIFF", "two.pdf", false, false, "two Page 2.TIF", "", "", false,
         "8 8 8"},
        {"Extract to Multiple Single Page JPEG", "camera.jpg", true, false, "camera.JPG", "Cam", "", true,
         ""},
        {"Extract to Multiple Single Page JPEG", "camera.jpg", false, false, "camera.JPG", "", "", false, ""},
        {"Extract to Multiple Single Page PNG", "camera.jpg", true, false, "camera.PNG", "Cam", "", true, ""},
        {"Extract to Multiple Single Page PNG", "two.pdf", false, false, "two Page 2.PNG", "", "", false, ""},
        {"Extract to Multiple Single Page HEIC", "camera.jpg", true, false, "camera.HEIC", "Cam", "Harbour",
         true, ""},
        {"Extract to Multiple Single Page HEIC", "two.pdf", false, false, "two Page 2.HEIC", "", "", false,
         ""},
        {"Extract to Multiple Single Page (Custom Page Format)", "camera.jpg", true, true, "camera.TIF",
         "Cam", "", true, "16 16 16"},
        {"Extract to Multiple Single Page (Custom Page Format)", "two.pdf", true, false, "two Page 2.TIF", "",
         "", true, "8 8 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.source + (c.exif ? " / EXIF" : "") +
                     (c.rgb48 ? " / 48" : ""));
        QTemporaryDir out;
        ConversionRun run = conversion(QString::fromLatin1(c.mode), out.path());
        run.options.mincludeexif = c.exif;
        run.options.mcolordepth48 = c.rgb48;
        run.options.museforallmeta = true;
        // Set for all rows, but among them just the HEIC output with EXIF is expected to carry it;
        // the other formats get the subject alone.
        run.options.mpdftitle = QStringLiteral("Harbour");
        run.options.mpdfsubject = QStringLiteral("Harbour report");
        run.options.mdotperinch = 150;
        // The reverse of the test by page colour above: colour pages become TIFF here, and the
        // expected names show that the pages of both sources count as colour.
        run.options.cformat = QStringLiteral("TIFF");
        run.options.bformat = QStringLiteral("JPEG");
        const bool isPdf = QString::fromLatin1(c.source).endsWith(".pdf");
        // For the PDF just its second page is taken, and since the source has two pages the name
        // says "two Page 2". The picture has one page and keeps its plain name.
        run.jobs = {job(in.path(), c.source, isPdf ? 2 : 1, isPdf ? "2" : "1")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());

        ASSERT_EQ(filesIn(out.path()), QStringList{c.output});
        const QString output = out.filePath(c.output);
        EXPECT_EQ(lines(state).last(), QString::fromLatin1(c.output) + " has been Saved");
        const auto tags = tagsOf(output);
        // The file's own resolution, and the EXIF block's where it has one:
        // the source's EXIF data never brings its resolution along.
        for (const char *key : {"IFD0:XResolution", "XMP-tiff:XResolution", "JFIF:XResolution"}) {
            if (tags.contains(key)) {
                EXPECT_EQ(tags.value(key), "150") << key;
            }
        }
        // The loop above passes over keys that are absent, so this makes sure that at least one
        // resolution was there to be checked.
        EXPECT_TRUE(tags.contains("IFD0:XResolution") || tags.contains("XMP-tiff:XResolution"));
        EXPECT_EQ(tags.value("IFD0:Make"), c.make);
        EXPECT_EQ(tags.value("XMP-dc:Title"), c.title);
        // Works in both directions: the subject must be there if the row asks for EXIF data and
        // must not be there if it does not.
        EXPECT_EQ(tags.value("XMP-dc:Description") == "Harbour report", c.subject);
        if (*c.bits) {
            EXPECT_EQ(tags.value("IFD0:BitsPerSample"), c.bits);
            // A second reader for the depth. Rows without 48-bit colour must stay at 8 bits a
            // sample.
            EXPECT_TRUE(tiffinfo(output).contains(c.rgb48 ? "Bits/Sample: 16" : "Bits/Sample: 8"));
        }
    }
}

// Without exiftool, or with one that ends well but writes nothing, every
// output is kept and says what it lacks and why, in the user's words.
TEST(ImageRun, AMetadataFailureKeepsTheMultipageTiffAndSaysWhatIsMissing)
{
    QTemporaryDir in;
    docmaker::TiffPageSpec page;
    page.copyright = QStringLiteral("Harbour Trust");
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("scan.tif"), {page, page}));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.png"), 40, 30, Qt::blue, "PNG"));
    // Taken before the runs and compared at the very end, after all tools and modes have worked on
    // the same sources.
    const QByteArray scan = digest(in.filePath("scan.tif")), photo = digest(in.filePath("photo.png"));
    const struct {
        const char *tool;
        QByteArray script;
        const char *why;
    } tools[] = {
        {"none", {}, "exiftool is not installed with the application"},
        {"lying", kLyingExifTool, "the metadata could not be written"},
    };
    for (const auto &tool : tools) {
        for (const char *mode :
             {"Merge All Documents to a Single Multipages TIFF", "Extract One File to One Multipages TIFF"}) {
            SCOPED_TRACE(std::string(tool.tool) + ": " + mode);
            QTemporaryDir out;
            ConversionRun run = conversion(QString::fromLatin1(mode), out.path());
            run.options.mincludeexif = true;
            run.jobs = {job(in.path(), "scan.tif", 2, "1-2"), job(in.path(), "photo.png", 1, "1")};
            RunState state;
            {
                // Lives for the run alone. Its end brings the real bundle back before the results
                // are read.
                StandInExifTool standIn(tool.script);
                convert::image::processall(run, state, convert::ImageRunPolicy::current());
            }
            const bool merged = QString::fromLatin1(mode).startsWith("Merge");
            const QStringList names = merged ? QStringList{"All.tif"} : QStringList{"photo.TIF", "scan.TIF"};
            ASSERT_EQ(filesIn(out.path()), names);
            const QStringList said = lines(state);
            for (const QString &name : names) {
                // All.tif has the two pages of the scan and the one of the photo; in the other
                // mode the same pages are split into files of two and one.
                EXPECT_EQ(platform::probeTiff(out.filePath(name)).pageCount, name == "All.tif"    ? 3
                                                                             : name == "scan.TIF" ? 2
                                                                                                  : 1);
                EXPECT_EQ(said.count(name + " has been Saved"), 1);
                const QStringList missing = said.filter(name + " was kept without ");
                ASSERT_EQ(missing.size(), 1) << said.join('\n').toStdString();
                // The reason stands in brackets at the end of the line, so the closing bracket is
                // part of the match.
                EXPECT_TRUE(missing[0].endsWith(QStringLiteral("%1)").arg(tool.why)))
                    << missing[0].toStdString();
                EXPECT_FALSE(missing[0].contains("status")) << missing[0].toStdString();
                EXPECT_FALSE(missing[0].contains(out.path())) << "no temporary name";
            }
            // The sources were read without trouble, so none of them counts as failed.
            EXPECT_TRUE(state.errorlist().isEmpty());
            // The pages keep the copyright their encoder gave them.
            EXPECT_TRUE(
                tiffinfo(out.filePath(merged ? "All.tif" : "scan.TIF")).contains("Copyright: Harbour Trust"));
        }
    }
    EXPECT_EQ(digest(in.filePath("scan.tif")), scan);
    EXPECT_EQ(digest(in.filePath("photo.png")), photo);
}

// An exiftool that trickles a byte a second, or sleeps without a word, on
// the command for the middle of three pictures is ended after the stuck
// stretch: that output is kept with its line, and the outputs before and
// after it get their EXIF data from a fresh exiftool as usual.
TEST(ImageRun, AnExifToolThatHangsOnOneFileCostsOnlyThatFilesMetadata)
{
    QTemporaryDir in;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ASSERT_TRUE(docmaker::makeImage(in.filePath(name), 60, 40, QColor(200, 40, 40), "JPEG"));
        ASSERT_TRUE(
            testsupport::runTool("exiftool", {"-overwrite_original", "-Make=Cam", in.filePath(name)}).ok());
    }
    const QString real = QStandardPaths::findExecutable("exiftool");
    ASSERT_FALSE(real.isEmpty());
    // Kept running, it hands each command but one naming b.jpg to the real
    // exiftool, with the status and the marker the application waits for.
    const auto hangsOnB = [&real](const char *hang) {
        // The script gathers the lines of a command in a file until "-execute" comes, then runs
        // the real program on them and empties the file for the next command. It hangs if a
        // gathered line ends in "/b.jpg"; the source matches in lower case, the output b.JPG does
        // not. "-echo3" and the line after it are not passed on, since the script prints the
        // status and the marker itself.
        return "real='" + QFile::encodeName(real) +
               "'\n"
               "[ \"$1\" = -stay_open ] || exec \"$real\" \"$@\"\n"
               "args=$(mktemp)\n"
               "echoed=''\n"
               "while IFS= read -r line; do\n"
               "  case \"$line\" in\n"
               "  -execute*)\n"
               "    if grep -q '/b\\.jpg$' \"$args\"; then rm -f \"$args\"; " +
               QByteArray(hang) +
               "; fi\n"
               "    \"$real\" -@ \"$args\"; status=$?\n"
               "    printf '%s\\n{ready%s}\\n' \"$status\" \"${line#-execute}\"\n"
               "    : > \"$args\";;\n"
               "  -echo3) echoed=1;;\n"
               "  *) if [ -n \"$echoed\" ]; then echoed=''; else printf '%s\\n' \"$line\" >> \"$args\"; "
               "fi;;\n"
               "  esac\n"
               "done\n"
               "rm -f \"$args\"";
    };
    // Both kinds are needed: a tool that still sends a byte now and then must count as stuck just
    // like one that is silent.
    for (const char *hang : {testsupport::kTricklesForEver, testsupport::kSilentForEver}) {
        SCOPED_TRACE(hang);
        QTemporaryDir out;
        ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page JPEG"), out.path());
        run.options.mincludeexif = true;
        run.options.mdotperinch = 150;
        run.jobs = {job(in.path(), "a.jpg", 1, "1"), job(in.path(), "b.jpg", 1, "1"),
                    job(in.path(), "c.jpg", 1, "1")};
        RunState state;
        {
            StandInExifTool standIn(hangsOnB(hang));
            // Shortens the time after which a tool counts as stuck, so that the test need not wait
            // out the usual stretch.
            qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
            const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
            convert::image::processall(run, state, convert::ImageRunPolicy::current());
        }
        const QStringList said = lines(state);
        ASSERT_EQ(filesIn(out.path()), (QStringList{"a.JPG", "b.JPG", "c.JPG"}))
            << said.join('\n').toStdString();
        for (const char *name : {"a.JPG", "b.JPG", "c.JPG"})
            EXPECT_EQ(said.count(QString::fromLatin1(name) + " has been Saved"), 1)
                << said.join('\n').toStdString();
        // Searched over all lines, so the size of 1 also says that a.JPG and c.JPG lack nothing.
        const QStringList missing = said.filter(" was kept without ");
        ASSERT_EQ(missing.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(missing[0].startsWith("b.JPG was kept without ")) << missing[0].toStdString();
        EXPECT_TRUE(missing[0].endsWith("exiftool stopped working)")) << missing[0].toStdString();
        EXPECT_EQ(tagsOf(out.filePath("a.JPG")).value("IFD0:Make"), "Cam");
        // An empty value means that the output has no make at all: it was kept as it stood before
        // the copy.
        EXPECT_EQ(tagsOf(out.filePath("b.JPG")).value("IFD0:Make"), "");
        EXPECT_EQ(tagsOf(out.filePath("c.JPG")).value("IFD0:Make"), "Cam");
    }
}

// exiftool copies EXIF data under a bound of memory: one that passes it is
// ended, the output it was writing is kept with a line that says so, and
// the next output's EXIF data is copied by a fresh one.
TEST(ImageRun, AnExifCopyPastItsMemoryKeepsTheOutputAndTheRunGoesOn)
{
    QTemporaryDir in, out;
    for (const char *name : {"a.jpg", "c.jpg"}) {
        ASSERT_TRUE(docmaker::makeImage(in.filePath(name), 60, 40, QColor(200, 40, 40), "JPEG"));
        ASSERT_TRUE(
            testsupport::runTool("exiftool", {"-overwrite_original", "-Make=Cam", in.filePath(name)}).ok());
    }
    // A TIFF whose EXIF data loops back on itself, so that following it takes more and more
    // memory. The two good pictures around it show the tool at work before and after.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("loop.tif"), docmaker::exifLoopingBackTiff()));
    ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page JPEG"), out.path());
    run.options.mincludeexif = true;
    run.options.mdotperinch = 150;
    run.jobs = {job(in.path(), "a.jpg", 1, "1"), job(in.path(), "loop.tif", 1, "1"),
                job(in.path(), "c.jpg", 1, "1")};
    RunState state;
    {
        // The bound is given in MB. It is lowered for this run alone, and the guard below takes it
        // back.
        qputenv("FOLVANE_EXIFTOOL_MEMORY_MB", "300");
        const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_EXIFTOOL_MEMORY_MB"); });
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
    }
    const QStringList said = lines(state);
    ASSERT_EQ(filesIn(out.path()), (QStringList{"a.JPG", "c.JPG", "loop.JPG"}))
        << said.join('\n').toStdString();
    const QStringList missing = said.filter(" was kept without ");
    ASSERT_EQ(missing.size(), 1) << said.join('\n').toStdString();
    // Compared word for word: the line names the output, the source whose data is lacking, and the
    // reason.
    EXPECT_EQ(missing[0].toStdString(),
              "loop.JPG was kept without the EXIF data of loop.tif (exiftool took more memory "
              "than it may and was ended)");
    EXPECT_EQ(said.count("loop.JPG has been Saved"), 1) << said.join('\n').toStdString();
    EXPECT_EQ(tagsOf(out.filePath("a.JPG")).value("IFD0:Make"), "Cam");
    EXPECT_EQ(tagsOf(out.filePath("c.JPG")).value("IFD0:Make"), "Cam");
    // The output can still be read as a picture, 16 pixels wide, although the tool was ended while
    // working on it.
    EXPECT_EQ(tagsOf(out.filePath("loop.JPG")).value("File:ImageWidth"), "16");
}

TEST(ImageRun, AMergedTiffKeepsTheFirstPagesCopyright)
{
    QTemporaryDir in, out;
    docmaker::TiffPageSpec first;
    // The two blanks in front are part of the value. tiffinfo puts one blank after its colon, so
    // three are expected in the check below; trimming the text anywhere on the way would fail it.
    first.copyright = QStringLiteral("  Harbour Trust 2026");
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("first.tif"), {first}));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("second.png"), 40, 30, Qt::blue, "PNG"));
    ConversionRun run =
        conversion(QStringLiteral("Merge All Documents to a Single Multipages TIFF"), out.path());
    run.jobs = {job(in.path(), "first.tif", 1, "1"), job(in.path(), "second.png", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    ASSERT_EQ(filesIn(out.path()), QStringList{"All.tif"});
    EXPECT_EQ(lines(state).filter("was kept without").size(), 0) << lines(state).join('\n').toStdString();
    const QString info = tiffinfo(out.filePath("All.tif"));
    // Section 0 is the text before the first directory, so section 1 is the first page.
    const QString firstPage = info.section(QStringLiteral("TIFF Directory at offset"), 1, 1);
    EXPECT_TRUE(firstPage.contains("Copyright:   Harbour Trust 2026\n")) << firstPage.toStdString();
}

TEST(ImageRun, EveryPageOfATiffSourceCarriesTheFilesCopyright)
{
    // The file's copyright is its first image's; the later pages' own tags
    // say something else and must reach no output.
    QTemporaryDir in;
    std::vector<docmaker::TiffPageSpec> pages(3);
    pages[0].copyright = QStringLiteral("Harbour Trust");
    pages[1].copyright = QStringLiteral("Page Two Ltd");
    pages[2].copyright = QStringLiteral("Page Three Ltd");
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("scan.tif"), pages));

    const struct {
        const char *mode;
        QStringList outputs;
        bool multipage;
    } cases[] = {
        {"Merge All Documents to a Single Multipages TIFF", {"All.tif"}, true},
        {"Extract One File to One Multipages TIFF", {"scan.TIF"}, true},
        {"Extract to Multiple Single Page TIFF",
         {"scan Page 1.TIF", "scan Page 2.TIF", "scan Page 3.TIF"},
         false},
        {"Extract to Multiple Single Page JPEG",
         {"scan Page 1.JPG", "scan Page 2.JPG", "scan Page 3.JPG"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir out;
        ConversionRun run = conversion(QString::fromLatin1(c.mode), out.path());
        run.options.mincludeexif = true; // single pages get the copyright through the metadata step
        run.jobs = {job(in.path(), "scan.tif", 3, "1-3")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());

        ASSERT_EQ(filesIn(out.path()), c.outputs) << lines(state).join('\n').toStdString();
        EXPECT_EQ(lines(state).filter("was kept without").size(), 0) << lines(state).join('\n').toStdString();
        for (const QString &name : c.outputs) {
            SCOPED_TRACE(name.toStdString());
            const QString output = out.filePath(name);
            // Every copyright exiftool finds, in every group and directory.
            QStringList found;
            const auto tags = tagsOf(output);
            for (auto tag = tags.begin(); tag != tags.end(); ++tag) {
                if (tag.key().endsWith(":Copyright") || tag.key().endsWith(":CopyrightNotice") ||
                    tag.key().endsWith(":Rights"))
                    found << tag.key() + "=" + tag.value();
            }
            // The two checks belong together: the one here wants the text in the main directory,
            // the loop after it allows no other text anywhere. With an empty list the loop alone
            // would pass.
            EXPECT_TRUE(found.contains("IFD0:Copyright=Harbour Trust")) << found.join(", ").toStdString();
            for (const QString &entry : found)
                EXPECT_TRUE(entry.endsWith("=Harbour Trust")) << entry.toStdString();
            if (c.multipage) {
                // Each page of the file states it in its own directory.
                const QStringList directories =
                    tiffinfo(output).split(QStringLiteral("TIFF Directory at offset")).mid(1);
                // The text before the first directory has been cut off, so there is one part for
                // each page. Without the count, a lost page would go unnoticed by the loop.
                ASSERT_EQ(directories.size(), 3);
                for (const QString &directory : directories)
                    EXPECT_TRUE(directory.contains("Copyright: Harbour Trust\n")) << directory.toStdString();
            }
        }
    }
}

// The run has to refuse such a name before it opens anything. Each page gets its line, and neither
// the save folder nor the one above it changes.
TEST(ImageRun, SinglePageNamesThatLeaveTheSaveFolderAreRefusedAndReplaceNothing)
{
    QTemporaryDir in, parent;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("a.pdf"), 2));
    const QString save = parent.filePath("save");
    ASSERT_TRUE(QDir().mkpath(save));
    // The very file that the first pattern would hit: "../escaped {PageNo}" for page 1, with the
    // JPEG extension, leads from the save folder to this name in its parent.
    ASSERT_TRUE(docmaker::writeBytes(parent.filePath("escaped 1.JPG"), "keep me"));
    const QByteArray kept = digest(parent.filePath("escaped 1.JPG"));
    // A way out of the folder, a bare separator, a line end and a control character behind two
    // dots: each is refused for a reason of its own.
    for (const char *pattern : {"../escaped {PageNo}", "/", "{Filename}\n{PageNo}", "..\x01{PageNo}"}) {
        SCOPED_TRACE(pattern);
        ConversionRun run = conversion(QStringLiteral("Extract to Multiple Single Page JPEG"), save);
        run.options.msinglenameformat = QString::fromLatin1(pattern);
        run.jobs = {job(in.path(), "a.pdf", 2, "1-2")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        EXPECT_EQ(digest(parent.filePath("escaped 1.JPG")), kept);
        // Just files are listed, so the save folder itself does not appear. One name means that
        // nothing was written beside the file that was there.
        EXPECT_EQ(filesIn(parent.path()), QStringList{"escaped 1.JPG"});
        EXPECT_TRUE(filesIn(save).isEmpty());
        // One line for each of the two pages.
        EXPECT_EQ(lines(state).filter("cannot be used").size(), 2);
    }
}

// The zoom enlarges the drawing but not the stated resolution. A page 100 points wide is drawn at
// 3 x 100 = 300 pixels, and the file still says 72 dpi.
TEST(ImageRun, AsIsWithAZoomStampsAPdfPagesOwnResolution)
{
    QTemporaryDir in;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("r.pdf"), 1, {}, 100, 50));
    for (const char *mode : {"Extract to Multiple Single Page TIFF", "Extract to Multiple Single Page JPEG",
                             "Extract One File to One Multipages TIFF"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir out;
        ConversionRun run = conversion(QString::fromLatin1(mode), out.path());
        run.options.mdotperinch = 0; // "As Is"
        run.options.mzoomfactor = 3;
        run.jobs = {job(in.path(), "r.pdf", 1, "1")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        const QStringList files = filesIn(out.path());
        ASSERT_EQ(files.size(), 1);
        const QString output = out.filePath(files[0]);
        const auto tags = tagsOf(output);
        // The second argument is the fallback: a TIFF has its width under IFD0, a JPEG under File.
        // The resolution below is looked up the same way.
        EXPECT_EQ(tags.value("IFD0:ImageWidth", tags.value("File:ImageWidth")),
                  "300"); // drawn three times larger
        EXPECT_EQ(tags.value("IFD0:XResolution", tags.value("JFIF:XResolution")), "72");
    }
}

namespace
{

// A time stamp as the writers put it ("YYYY:MM:DD HH:MM:SS") and as the
// metadata toolkit writes a time at 0 seconds: "HH:MM:  " in the TIFF field,
// "YYYY-MM-DDTHH:MM" in the XMP packet.
const QRegularExpression &timeStamp()
{
    // The last group is optional, so that one expression covers a full time, a time with blanks
    // for its seconds and a time without seconds. Being static, it is compiled once.
    static const QRegularExpression stamp(
        QStringLiteral("\\d{4}[:-]\\d\\d[:-]\\d\\d[ T]\\d\\d:\\d\\d(:\\d\\d|:  )?"));
    return stamp;
}

// What a written file holds apart from when it was written: two runs a
// second apart stamp different times, and a time at 0 seconds is shorter,
// which moves everything after it in a TIFF. A TIFF is therefore read as
// tiffinfo shows every field, the JPEG tables and the raw bytes of every
// strip, without the directories' offsets; any other file byte for byte.
QByteArray undated(const QString &path)
{
    QString content;
    // Compared without regard to case, since the outputs end in ".TIF" while All.tif is in lower
    // case.
    if (path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)) {
        const auto shown = testsupport::runTool(QStringLiteral("tiffinfo"), {"-d", "-r", "-j", path});
        EXPECT_TRUE(shown.ok()) << shown.standardError.constData();
        content = QString::fromUtf8(shown.standardOutput);
        // Each stamp, short or long, becomes the same full-length text, so two files written at
        // different seconds compare as equal here.
        content.replace(timeStamp(), QStringLiteral("0000:00:00 00:00:00"));
        static const QRegularExpression offset(QStringLiteral("Directory at offset .*"));
        content.replace(offset, QStringLiteral("Directory"));
        // The XMP packet's padding follows its length.
        static const QRegularExpression blankLines(QStringLiteral("[ \\t]*\\n[\\s]*"));
        // Runs of blanks and empty lines shrink to one line end, so padding of different length no
        // longer counts.
        content.replace(blankLines, QStringLiteral("\n"));
        return content.toUtf8();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 gives one character for each byte and the same byte back, so binary content passes
    // through the text replacement unchanged.
    content = QString::fromLatin1(file.readAll());
    content.replace(timeStamp(), QStringLiteral("0000:00:00 00:00:00"));
    return content.toLatin1();
}

// Sources with many grey levels: a PDF with a colour gradient and smoothed
// text, a colour JPEG gradient, and a colour TIFF.
bool makeShadedSources(const QString &folder)
{
    {
        QPdfWriter writer(folder + "/shaded.pdf");
        writer.setPageSize(QPageSize(QSizeF(200, 150), QPageSize::Point));
        // At 72 dpi one unit of the painter is one point, so the coordinates below can be read
        // against the page size of 200 x 150.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < 2; ++page) {
            // The writer starts with a page of its own, so a new one is begun just before the
            // second.
            if (page > 0)
                writer.newPage();
            QLinearGradient gradient(0, 0, 200, 150);
            gradient.setColorAt(0, QColor(250, 20, 40));
            gradient.setColorAt(0.5, QColor(30, 200, 90));
            gradient.setColorAt(1, QColor(20, 40, 230));
            painter.fillRect(QRectF(0, 0, 200, 150), gradient);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
            painter.drawText(QRectF(10, 10, 180, 130), Qt::TextWordWrap,
                             QStringLiteral("Harbour ledger, page %1").arg(page + 1));
            painter.drawEllipse(QRectF(40 + 20 * page, 60, 90, 50));
        }
        // Ending the painter finishes the document, and its result is checked before the file is
        // used as a source.
        if (!painter.end())
            return false;
    }
    QImage picture(160, 120, QImage::Format_RGB32);
    // Red rises from left to right, green from top to bottom, and blue along the diagonal,
    // starting again after 255: the last pixel has (159 + 119) % 256 = 22. This gives many
    // different grey levels once the colour is dropped.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 159, y * 255 / 119, (x + y) % 256));
    docmaker::TiffPageSpec tiff;
    tiff.width = 90;
    tiff.height = 70;
    tiff.colour = QColor(90, 140, 200);
    return picture.save(folder + "/shaded.jpg", "JPEG", 90) &&
           docmaker::makeTiff(folder + "/shaded.tif", {tiff});
}

} // namespace

// What a file shows of its pages' shape: for a TIFF its pages' sizes,
// depths, compression and photometric; for a picture its size and greyness.
QString pageShapes(const QString &path)
{
    if (!path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)) {
        // The last part is 1 for a grey picture and 0 for one with colour, so two outputs agree
        // just if both are of the same kind.
        const QImage image(path);
        return QStringLiteral("%1x%2 %3").arg(image.width()).arg(image.height()).arg(image.isGrayscale());
    }
    const auto shown = testsupport::runTool(QStringLiteral("tiffinfo"), {path});
    static const QRegularExpression facts(
        QStringLiteral("(Image Width.*|Bits/Sample.*|Samples/Pixel.*|Compression Scheme.*|Photometric.*)"));
    QStringList found;
    // The matches are kept in the order in which they stand, so the order of the pages and their
    // number are compared too.
    for (const auto &match : facts.globalMatch(QString::fromUtf8(shown.standardOutput)))
        found << match.captured(1);
    return found.join(u'\n');
}

// Pages asked for in their output's shape, in every mode and compression that
// asks for them: a picture's write the very files its colour pages write; a
// PDF page, drawn grey or 1-bit by the renderer itself (its pixels are the
// renderer's own, see the page helper's tests), writes files of the same
// names, page sizes, depths and compression.
TEST(ImageRun, ShapedPagesWriteTheSameFilesAsColourPages)
{
    QTemporaryDir in;
    ASSERT_TRUE(makeShadedSources(in.path()));
    // The shape is what the options are expected to lead to. It is checked before the run and
    // later tells which bit depth a TIFF must have.
    struct Case {
        const char *mode;
        qint64 compression;
        const char *colourspace;
        const char *colourFormat, *greyFormat;
        bool rgb48;
        platform::pagehelper::Shape shape;
    };
    using platform::pagehelper::Shape;
    const Case cases[] = {
        {"Merge All Documents to a Single Multipages TIFF", 4, "Color", "", "", false, Shape::Bilevel},
        {"Merge All Documents to a Single Multipages TIFF", 3, "Color", "", "", false, Shape::Bilevel},
        {"Merge All Documents to a Single Multipages TIFF", 2, "Color", "", "", false, Shape::Bilevel},
        {"Extract One File to One Multipages TIFF", 55, "Color", "", "", false, Shape::Grey},
        {"Extract to Multiple Single Page TIFF", 4, "Color", "", "", true, Shape::Bilevel},
        {"Extract to Multiple Single Page TIFF", 55, "Color", "", "", true, Shape::Grey},
        {"Extract to Multiple Single Page JPEG", 5, "Grayscale", "", "", false, Shape::Grey},
        {"Extract to Multiple Single Page PNG", 5, "Grayscale", "", "", false, Shape::Grey},
        {"Extract to Multiple Single Page (Custom Page Format)", 3, "Color", "TIFF", "TIFF", false,
         Shape::Bilevel},
        {"Extract to Multiple Single Page (Custom Page Format)", 5, "Grayscale", "JPEG", "JPEG", false,
         Shape::Grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, compression %2, %3")
                         .arg(c.mode)
                         .arg(c.compression)
                         .arg(c.colourspace)
                         .toStdString());
        ConversionRun run = conversion(QString::fromLatin1(c.mode));
        run.options.mtiffcompression = c.compression;
        run.options.mjpegcolorspace = QString::fromLatin1(c.colourspace);
        run.options.cformat = QString::fromLatin1(c.colourFormat);
        run.options.bformat = QString::fromLatin1(c.greyFormat);
        run.options.mcolordepth48 = c.rgb48;
        run.options.mdotperinch = 150;
        // The case must take shaped pages, or it shows nothing.
        for (const auto kind :
             {convert::SourceKind::Pdf, convert::SourceKind::Jpeg, convert::SourceKind::Tiff})
            ASSERT_EQ(convert::image::pageShape(run, convert::ImageRunPolicy::current(), kind), c.shape);
        // Pictures are compared by content. For the PDF just names, sizes, depths and compression
        // are compared, since its grey or 1-bit pixels are drawn by another route.
        for (const bool pdf : {false, true}) {
            SCOPED_TRACE(pdf ? "a PDF" : "pictures");
            if (pdf)
                run.jobs = {job(in.path(), "shaded.pdf", 2, "1-2")};
            else
                run.jobs = {job(in.path(), "shaded.jpg", 1, "1"), job(in.path(), "shaded.tif", 1, "1")};
            QTemporaryDir colour, shaped;
            for (const bool colourPages : {true, false}) {
                // The save folder and the switch below are all that differs between the two runs,
                // so a difference in the files can come just from the shape of the pages.
                run.options.msavein = (colourPages ? colour.path() : shaped.path()) + u'/';
                // While it is on, pages come in colour whatever pageShape says, which gives the
                // files to compare with.
                convert::image::colourPagesForTests(colourPages);
                RunState state;
                convert::image::processall(run, state, convert::ImageRunPolicy::current());
                // The switch does not belong to the run and would stay on, so it is set back right
                // after each one; otherwise the shaped run and later tests would be fed colour
                // pages.
                convert::image::colourPagesForTests(false);
                EXPECT_FALSE(state.texttoadd().contains("could not")) << state.texttoadd().toStdString();
            }
            const QStringList files = filesIn(colour.path());
            EXPECT_GE(files.size(), 1);
            // Both runs must give the same names before the loop pairs the files up by name.
            EXPECT_EQ(filesIn(shaped.path()), files);
            for (const QString &name : files) {
                SCOPED_TRACE(name.toStdString());
                if (pdf) {
                    EXPECT_EQ(pageShapes(shaped.filePath(name)).toStdString(),
                              pageShapes(colour.filePath(name)).toStdString());
                } else {
                    const QByteArray written = undated(colour.filePath(name));
                    EXPECT_FALSE(written.isEmpty());
                    // Compared as a truth value, so a failure does not print the whole content of
                    // both files.
                    EXPECT_TRUE(written == undated(shaped.filePath(name)));
                }
                if (name.endsWith(".TIF", Qt::CaseInsensitive)) {
                    // The 48-bit option is looked at first because it wins over the shape: a page
                    // fetched as 1-bit still ends in a file of 16 bits a sample.
                    const char *bits = c.rgb48                     ? "Bits/Sample: 16"
                                       : c.shape == Shape::Bilevel ? "Bits/Sample: 1"
                                                                   : "Bits/Sample: 8";
                    EXPECT_TRUE(tiffinfo(shaped.filePath(name)).contains(bits));
                }
            }
        }
    }
}

namespace
{

// A small file system that fills up, mounted for as long as this lives (the
// superuser only: `mounted` tells).
struct SmallDisk {
    explicit SmallDisk(const QString &folder) : path(folder)
    {
        // The mount point has to exist before something can be mounted on it.
        QDir().mkpath(folder);
        // The user is checked first, so no mount is tried without the rights for it. The file
        // system holds 256 KB; if mounting fails, the flag stays false and the test can skip
        // itself.
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount away even if a file on it is still open, so the temporary
        // folder around it can be removed afterwards.
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    QString path;
    bool mounted = false;
};

// Every line that says an output could not be saved names it once.
void expectEachNameOnce(const QStringList &said)
{
    // In "photo.PNG could not be saved: the disk is full" the part before the phrase is the name,
    // and it must occur once in the whole line. A reason that repeats the file's name brings the
    // count to 2. "scanline" is a word from the TIFF library's own messages and must not reach the
    // user.
    for (const QString &text : said.filter(" could not be saved: ")) {
        const QString name = text.section(" could not be saved: ", 0, 0);
        EXPECT_EQ(text.count(name), 1) << text.toStdString();
        EXPECT_FALSE(text.contains("scanline")) << text.toStdString();
    }
}

} // namespace

// The image runs judge a JPEG by what it holds: one whose header claims
// 65000 x 65000 pixels and whose data ends at once is damaged, at once and
// without the memory of a page; one that misses its last bytes keeps what it
// has; a progressive one past the decoder's working memory is too large to
// decode and says so with its size. The batch goes on after each.
TEST(ImageRun, JpegsAreJudgedByWhatTheyHold)
{
    QTemporaryDir in;
    const QByteArray photo = jpegmaker::encode(jpegmaker::photo(300, 200));
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("giant.jpg"),
                                     jpegmaker::flat({.width = 65000, .height = 65000, .scanData = false})));
    // The last 300 bytes are cut off, so the header is whole and just the end of the picture data
    // is gone.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("nearend.jpg"), photo.left(photo.size() - 300)));
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("big.jpg"),
                                     jpegmaker::flat({.width = 9800, .height = 9800, .progressive = true})));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("good.png"), 40, 30, Qt::blue, "PNG"));
    for (const QString &mode : {convert::image::modes::merged, convert::image::modes::png}) {
        SCOPED_TRACE(mode.toStdString());
        QTemporaryDir out;
        ConversionRun run = conversion(mode, out.path());
        for (const char *name : {"giant.jpg", "nearend.jpg", "big.jpg", "good.png"})
            run.jobs.push_back(job(in.path(), name, 1, "1"));
        RunState state;
        // The peak is reset for each mode, so the difference below shows what this run added and
        // not what an earlier one had used.
        ASSERT_TRUE(testsupport::restartPeakMemory());
        const qint64 before = testsupport::peakMemoryMb();
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        // At 4 bytes a pixel, 65000 x 65000 would take about 17 GB and 9800 x 9800 about 384 MB.
        // Growth below 200 MB therefore shows that neither was unpacked as a whole.
        EXPECT_LT(testsupport::peakMemoryMb() - before, 200);

        const QStringList said = lines(state);
        EXPECT_TRUE(said.contains("giant.jpg is damaged and cannot be read"))
            << said.join('\n').toStdString();
        EXPECT_TRUE(said.contains("big.jpg is too large to decode (9800 × 9800)"));
        for (const char *name : {"giant.jpg", "big.jpg"}) {
            EXPECT_TRUE(state.errorlist().contains(in.filePath(name) + "\n")) << name;
            EXPECT_TRUE(said.contains(
                QStringLiteral("There is an error loading %1. Please Check that it is not faulty.")
                    .arg(name)));
        }
        // The cut picture counts as read: it has its output and is not in the error list.
        EXPECT_FALSE(state.errorlist().contains("nearend.jpg"));
        if (mode == convert::image::modes::merged) {
            // The cut picture and the good one, each at its own size.
            const QString info = tiffinfo(out.filePath("All.tif"));
            EXPECT_EQ(info.count("TIFF Directory at offset"), 2);
            EXPECT_TRUE(info.contains("Image Width: 300 Image Length: 200")) << info.toStdString();
            EXPECT_TRUE(info.contains("Image Width: 40 Image Length: 30"));
        } else {
            EXPECT_EQ(filesIn(out.path()), (QStringList{"good.PNG", "nearend.PNG"}));
            // The output keeps the full size that the header states, although part of the data was
            // cut off.
            EXPECT_EQ(QImage(out.filePath("nearend.PNG")).size(), QSize(300, 200));
        }
    }
}

// A pipe, a device or a folder under a source's name gets its one line at
// once, which says all there is (it is not called faulty), and the batch
// goes on.
TEST(ImageRun, APipeOrAFolderUnderASourcesNameGetsItsLine)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(QDir(in.path()).mkdir("folder.tif"));
    // Opening a pipe for reading waits until something writes to it, and nothing ever does here.
    // The run has to look at what kind of file it is before it opens it, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in.filePath("pipe.tif")).constData(), 0600), 0);
    // A link whose name looks like a picture and whose target gives zeros without end: reading it
    // to its end would never finish.
    ASSERT_TRUE(QFile::link("/dev/zero", in.filePath("device.jpg")));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("first.png"), 40, 30, Qt::red, "PNG"));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("good.png"), 40, 30, Qt::blue, "PNG"));
    const QByteArray first = digest(in.filePath("first.png")), good = digest(in.filePath("good.png"));
    ConversionRun run = conversion(convert::image::modes::png, out.path());
    run.jobs = {job(in.path(), "first.png", 1, "1"), job(in.path(), "pipe.tif", 1, "1"),
                job(in.path(), "device.jpg", 1, "1"), job(in.path(), "folder.tif", 1, "1"),
                job(in.path(), "good.png", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    const QStringList said = lines(state);
    const std::string all = said.join('\n').toStdString();
    const struct {
        const char *name;
        const char *line;
    } refused[] = {
        {"pipe.tif", "pipe.tif is not a document file (a pipe or a device)"},
        {"device.jpg", "device.jpg is not a document file (a pipe or a device)"},
        {"folder.tif", "folder.tif is a folder, not a document"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(said.count(r.line), 1) << all;
        // Each line that names the source is counted, so neither a line about processing nor the
        // general loading error may come on top of the specific one.
        EXPECT_EQ(said.filter(r.name).size(), 1) << r.name << ": one line, the specific one\n" << all;
        EXPECT_TRUE(state.errorlist().contains(in.filePath(r.name) + "\n")) << r.name;
    }
    EXPECT_FALSE(said.join('\n').contains("could not be found"));
    // The good pictures stand before and after the three refused sources, and both must come out.
    EXPECT_EQ(filesIn(out.path()), (QStringList{"first.PNG", "good.PNG"}));
    EXPECT_EQ(QImage(out.filePath("first.PNG")).size(), QSize(40, 30));
    EXPECT_EQ(QImage(out.filePath("good.PNG")).size(), QSize(40, 30));
    EXPECT_EQ(said.last(), "good.PNG has been Saved");
    EXPECT_EQ(digest(in.filePath("first.png")), first);
    EXPECT_EQ(digest(in.filePath("good.png")), good);
}

// Every kind of output that cannot be saved says so in one line that names
// it once and gives the reason in the user's words.
TEST(ImageRun, AnOutputThatCannotBeSavedIsNamedOnceWithItsReason)
{
    QTemporaryDir in;
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.png"), 64, 48, Qt::darkCyan, "PNG"));
    ASSERT_TRUE(makeTextPdf(in.filePath("notes.pdf"), {"Harbour lights"}));
    const struct {
        const QString &mode;
        const char *source;
        const char *output;
    } cases[] = {
        {convert::image::modes::merged, "photo.png", "All.tif"},
        {convert::image::modes::oneFile, "photo.png", "photo.TIF"},
        {convert::image::modes::singleTiff, "photo.png", "photo.TIF"},
        {convert::image::modes::jpeg, "photo.png", "photo.JPG"},
        {convert::image::modes::png, "photo.png", "photo.PNG"},
        {convert::image::modes::heic, "photo.png", "photo.HEIC"},
        {convert::image::modes::text, "notes.pdf", "notes.TXT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        QTemporaryDir out;
        // Some systems and users can write in spite of the rights set on a folder; where it cannot
        // be closed, there is nothing to test.
        if (!testsupport::makeUnchangeable(out.path(), true))
            GTEST_SKIP() << "no folder can be made unwritable here";
        // Declared after the temporary folder, so it runs before that folder is removed, which
        // needs the right to write in it.
        const auto unlock = qScopeGuard([&] { testsupport::makeUnchangeable(out.path(), false); });
        ConversionRun run = conversion(c.mode, out.path());
        run.jobs = {job(in.path(), c.source, 1, "1")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        const QStringList said = lines(state);
        EXPECT_TRUE(said.contains(
            QStringLiteral("%1 could not be saved: there is no permission to write in its folder")
                .arg(c.output)))
            << said.join('\n').toStdString();
        expectEachNameOnce(said);
        // The source is listed as failed although it was read well, because its output could not
        // be saved.
        EXPECT_TRUE(state.errorlist().contains(in.filePath(c.source)));
    }
}

// The same on a disk that fills up while the output is written: the disk is
// full, not the library's words for a failed write; nothing is left on it.
TEST(ImageRun, AnOutputOnAFullDiskSaysTheDiskIsFull)
{
    QTemporaryDir in, base;
    // Noise: no output of it fits the disk, however it is coded.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    // A fixed start value gives the same noise each time the test is run.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // A linear congruential generator. The arithmetic is unsigned, so the overflow wraps
            // in a defined way.
            seed = seed * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a short while; shifting them out
            // leaves colours that compress badly. 1000 x 1000 pixels of 3 bytes are 3 MB, against
            // a disk of 256 KB.
            noise.setPixel(x, y, seed >> 8);
        }
    ASSERT_TRUE(noise.save(in.filePath("photo.png")));
    const struct {
        const QString &mode;
        const char *output;
    } cases[] = {
        {convert::image::modes::merged, "All.tif"},       {convert::image::modes::oneFile, "photo.TIF"},
        {convert::image::modes::singleTiff, "photo.TIF"}, {convert::image::modes::jpeg, "photo.JPG"},
        {convert::image::modes::png, "photo.PNG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        // A new disk for each mode, unmounted at the end of the round, so that what one mode
        // leaves behind cannot fill it for the next.
        SmallDisk disk(base.filePath("disk"));
        if (!disk.mounted)
            GTEST_SKIP() << "a small disk is mounted only by the superuser";
        ConversionRun run = conversion(c.mode, disk.path);
        // Writes the TIFF pages without compression, so their full 3 MB go to the disk.
        run.options.mtiffcompression = 1;
        run.jobs = {job(in.path(), "photo.png", 1, "1")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        const QStringList said = lines(state);
        EXPECT_TRUE(said.contains(QStringLiteral("%1 could not be saved: the disk is full").arg(c.output)))
            << said.join('\n').toStdString();
        expectEachNameOnce(said);
        EXPECT_FALSE(said.join('\n').contains("has been Saved"));
        // The list includes hidden files, so a half-written temporary file would show up here as
        // well.
        EXPECT_EQ(filesIn(disk.path), QStringList());
    }
}
