// The image run under its two policies: each switch on the smallest input
// that shows it, where the two runs differ only at that switch; and the rows
// where both agree (the faults the earlier form had stay mended).

#include "convert/image/imagerun.h"

#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "platform/tiffreader.h"
#include "support/oddpdfs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using convert::ImageRunPolicy;

using imagerunfixture::conversion;
using imagerunfixture::job;
using imagerunfixture::makeTextPdf;

namespace
{

// These texts go unchanged through conversion() into options.mimageformat, so they are values the
// run reads and not labels for display.
const QString kSingleTiff = QStringLiteral("Extract to Multiple Single Page TIFF");
const QString kSinglePng = QStringLiteral("Extract to Multiple Single Page PNG");
const QString kMerged = QStringLiteral("Merge All Documents to a Single Multipages TIFF");
const QString kText = QStringLiteral("Extract to Multiple Text Files");

// One run of the input under one policy, into a folder of its own.
struct Outcome {
    // Index 0 is the first line the run wrote and last() the newest. The tests depend on this when
    // they insert an expected line at index 1 or check the final "has been Saved" line.
    QStringList lines; // oldest first
    // Sorted by name, so a test can compare the whole list with a literal one. An extra file
    // breaks the comparison just as a lost one does.
    QStringList files;
    QString errors;
    QString folder;
    QString file(const QString &name) const { return folder + u'/' + name; }
};

// The run is taken by value, so the save folder is set on a copy and a test can hand the same run
// to both policies. `sub` must be new for each call within `out`: the folder is not emptied first,
// and files from another call would show up in `files`.
Outcome runWith(ConversionRun run, const ImageRunPolicy &policy, const QTemporaryDir &out, const char *sub)
{
    Outcome outcome;
    outcome.folder = out.filePath(QString::fromLatin1(sub));
    QDir().mkpath(outcome.folder);
    // Replaces any folder the caller had set. The slash at the end is kept as conversion() writes
    // it.
    run.options.msavein = outcome.folder + u'/';
    RunState state;
    convert::image::processall(run, state, policy);
    // The state keeps its newest line in front, so the split list is newest first until the
    // reverse below. Empty parts are dropped, so a trailing newline does not become a line of its
    // own.
    outcome.lines = state.texttoadd().split(u'\n', Qt::SkipEmptyParts);
    std::reverse(outcome.lines.begin(), outcome.lines.end());
    // Hidden files are listed too, so a working file left behind under a dotted name would also
    // break the tests' file list checks.
    outcome.files = QDir(outcome.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    outcome.errors = state.errorlist();
    return outcome;
}

// Runs a command line tool and returns what it printed. A tool that does not succeed marks the
// test as failed and shows its error text, but the output is still returned: gtest's ASSERT macros
// need a void function, so EXPECT is used here.
QString tool(const char *name, const QStringList &arguments)
{
    const auto result = testsupport::runTool(QString::fromLatin1(name), arguments);
    EXPECT_TRUE(result.ok()) << name << ": " << result.standardError.constData();
    return QString::fromUtf8(result.standardOutput);
}

// "WxH" as exiftool reads it.
QString imageSize(const QString &path)
{
    // With -s3 exiftool prints the bare value without the tag's name, and trimming takes off the
    // line end, so the result compares directly with a text such as "202x301".
    return tool("exiftool", {QStringLiteral("-s3"), QStringLiteral("-ImageSize"), path}).trimmed();
}

// A file that cannot be opened reads as an empty string. That is why the textLinePath block
// asserts both file lists before it compares the two texts: two absent files would compare equal.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Rows 1 to 9 of the two forms: each input run under both policies, and what
// differs between the two runs is that switch's part, and nothing else.
TEST(ImageRunPolicy, EachSwitchActsAtItsOwnPlaceOnly)
{
    QTemporaryDir in, out;
    // The fractions are chosen so that rounding shows. At 144 dpi the box is 201.8 by 300.8
    // pixels, which rounds to 202x301, while whole points cut from 100.9 by 150.4 give 100x150.
    ASSERT_TRUE(docmaker::makePdf(in.filePath("odd.pdf"), 1, {}, 100.9, 150.4));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("letter.pdf"), 1));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.png"), 40, 30, QColor(200, 100, 50), "PNG"));
    ASSERT_TRUE(docmaker::makeTiff(in.filePath("scan.tif"), {{64, 60}}));
    ASSERT_TRUE(makeTextPdf(in.filePath("words.pdf"), {QStringLiteral("Alpha")}));

    {
        SCOPED_TRACE("pdfAt72: the page is its box in whole points, whatever the resolution");
        ConversionRun run = conversion(kSingleTiff);
        // Twice the 72 dpi that conversion() sets. At 72 both policies would give nearly the same
        // size and the switch would hardly show.
        run.options.mdotperinch = 144;
        run.jobs = {job(in.path(), "odd.pdf", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "1c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "1e");
        EXPECT_EQ(now.lines, then.lines);
        // Asserted and not just expected, because the size checks below open this file by name. A
        // document with a single page gets its bare name, without the " Page 1" of the name
        // format.
        ASSERT_EQ(now.files, QStringList{"odd.TIF"});
        ASSERT_EQ(then.files, now.files);
        EXPECT_EQ(imageSize(now.file("odd.TIF")), "202x301");
        EXPECT_EQ(imageSize(then.file("odd.TIF")), "100x150");
        // Only the pixel count differs between the policies. The resolution tag holds the asked
        // 144 in both files, even where the page was drawn at one pixel a point.
        for (const Outcome *o : {&now, &then})
            EXPECT_TRUE(tool("tiffinfo", {o->file("odd.TIF")}).contains("Resolution: 144, 144"));
    }
    {
        SCOPED_TRACE("resizePdfOnly: a picture keeps its size and gets no line");
        ConversionRun run = conversion(kSinglePng);
        run.options.mresizingmethod = QStringLiteral("1/2x");
        run.jobs = {job(in.path(), "photo.png", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "2c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "2e");
        // The expected list is built from the other run plus one line, so any further difference
        // between the two logs fails the test. Index 1 puts the resize line straight after the
        // row's first line.
        QStringList expected = then.lines;
        expected.insert(1, QStringLiteral("Resizing photo.png from 40x30 to 20x15"));
        EXPECT_EQ(now.lines, expected);
        EXPECT_EQ(imageSize(now.file("photo.PNG")), "20x15");
        EXPECT_EQ(imageSize(then.file("photo.PNG")), "40x30");
    }
    {
        SCOPED_TRACE("paperInPoints: the paper's points stand for pixels");
        ConversionRun run = conversion(kSingleTiff);
        run.options.mresizingmethod = QStringLiteral("By Paper Size");
        run.options.mpapersize = QStringLiteral("A5");
        run.options.mdotperinch = 144;
        run.jobs = {job(in.path(), "odd.pdf", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "3c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "3e");
        // Both the page and the target differ here: the page is 202x301 against 100x150, and the
        // paper 842x1190 against 420x595. 842 is not twice 420, so one width cannot be worked out
        // by doubling the other.
        EXPECT_TRUE(now.lines.contains("Resizing odd.pdf from 202x301 to 842x1190"))
            << now.lines.join('|').toStdString();
        EXPECT_TRUE(then.lines.contains("Resizing odd.pdf from 100x150 to 420x595"))
            << then.lines.join('|').toStdString();
        EXPECT_EQ(imageSize(now.file("odd.TIF")), "842x1190");
        EXPECT_EQ(imageSize(then.file("odd.TIF")), "420x595");
    }
    {
        SCOPED_TRACE("zoomOnDownsize: the zoom multiplies the pixel target, line and picture");
        ConversionRun run = conversion(kSingleTiff);
        run.options.mresizingmethod = QStringLiteral("Downsize by Pixels");
        run.options.mpicwidth = 800;
        run.options.mpicheight = 600;
        // The zoom is applied once under each policy, but in different places. A Letter page is
        // 612x792 at 72 dpi. The current policy draws it at 1224x1584 and keeps the 800x600
        // target; the earlier one draws 612x792 and doubles the target to 1600x1200.
        run.options.mzoomfactor = 2;
        run.jobs = {job(in.path(), "letter.pdf", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "4c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "4e");
        QStringList expected = now.lines;
        expected.replaceInStrings("from 1224x1584 to 800x600", "from 612x792 to 1600x1200");
        // Shows that the replacement found its text. Without this check, a reworded resize line
        // would leave `expected` equal to the current log, and the next comparison would pass if
        // the two policies had stopped differing.
        EXPECT_NE(expected, now.lines);
        EXPECT_EQ(then.lines, expected);
        EXPECT_EQ(imageSize(now.file("letter.TIF")), "800x600");
        EXPECT_EQ(imageSize(then.file("letter.TIF")), "1600x1200");
    }
    {
        SCOPED_TRACE("lateMissingPage: a page past the end gets the page line, then the load error line");
        ConversionRun run = conversion(kSingleTiff);
        // The row has one page but asks for page 2, so the range reaches past the end of a
        // document that itself loads normally.
        run.jobs = {job(in.path(), "letter.pdf", 1, "2")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "6c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "6e");
        EXPECT_EQ(now.lines,
                  (QStringList{"letter.pdf is being Processed", "Unable to Extract Page 2 of letter.pdf"}));
        EXPECT_EQ(then.lines,
                  (QStringList{"letter.pdf is being Processed", "Page 2 is being Processed",
                               "There is an error loading letter.pdf. Please Check that it is not faulty."}));
        EXPECT_TRUE(now.files.isEmpty());
        EXPECT_TRUE(then.files.isEmpty());
        // The switch changes only the status lines. The error list has to be the same under both
        // policies.
        EXPECT_EQ(now.errors, then.errors);
        // A page whose cause is known says it under both: the earlier form
        // before its page line.
        ASSERT_TRUE(pdfbombs::save(in.filePath("none.pdf"), oddpdfs::pageless({}, 0)));
        // The jobs are replaced, not added to, so the second pair of runs sees only the pageless
        // document. It also gets its own folders, "6cn" and "6en".
        run.jobs = {job(in.path(), "none.pdf", 1, "1")};
        const Outcome nowNone = runWith(run, ImageRunPolicy::current(), out, "6cn");
        const Outcome thenNone = runWith(run, ImageRunPolicy::earlier(), out, "6en");
        const QString unable = "Unable to Extract Page 1 of none.pdf: the PDF has no pages";
        EXPECT_EQ(nowNone.lines, (QStringList{"none.pdf is being Processed", unable}));
        EXPECT_EQ(thenNone.lines,
                  (QStringList{"none.pdf is being Processed", unable, "Page 1 is being Processed",
                               "There is an error loading none.pdf. Please Check that it is not faulty."}));
        EXPECT_TRUE(nowNone.files.isEmpty());
        EXPECT_TRUE(thenNone.files.isEmpty());
    }
    {
        SCOPED_TRACE(
            "thresholdFirst: a colour PNG page under CCITT is cut to black and white, then colour LZW");
        ConversionRun run = conversion(kSingleTiff);
        // conversion() starts from 5, which is LZW. The value 4 asks for CCITT, and the checks
        // below expect the colour page to be written as LZW all the same.
        run.options.mtiffcompression = 4;
        run.jobs = {job(in.path(), "photo.png", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "7c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "7e");
        EXPECT_EQ(now.lines, then.lines);
        // The tags are alike in both files, LZW with three samples a pixel, so they cannot tell
        // the policies apart. Only the pixels read back below can.
        for (const Outcome *o : {&now, &then}) {
            const QString info = tool("tiffinfo", {o->file("photo.TIF")});
            EXPECT_TRUE(info.contains("Compression Scheme: LZW")) << info.toStdString();
            EXPECT_TRUE(info.contains("Samples/Pixel: 3")) << info.toStdString();
        }
        const QImage colour = platform::readTiffPage(now.file("photo.TIF"), 0, 1000).image;
        const QImage cut = platform::readTiffPage(then.file("photo.TIF"), 0, 1000).image;
        EXPECT_EQ(colour.pixelColor(5, 5), QColor(200, 100, 50));
        EXPECT_EQ(cut.pixelColor(5, 5), QColor(Qt::white)); // grey of (200,100,50) is above 127
    }
    {
        SCOPED_TRACE("blankCopyright: no copyright anywhere gives Copyright \" \" in a multipage file");
        ConversionRun run = conversion(kMerged);
        run.jobs = {job(in.path(), "scan.tif", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "8c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "8e");
        EXPECT_EQ(now.lines, then.lines);
        const QString without = tool("tiffinfo", {now.file("All.tif")});
        const QString with = tool("tiffinfo", {then.file("All.tif")});
        EXPECT_FALSE(without.contains("Copyright:")) << without.toStdString();
        EXPECT_TRUE(with.contains("Copyright:  \n")) << with.toStdString();
    }
    {
        SCOPED_TRACE("textLinePath: the text file's line names its full path");
        ConversionRun run = conversion(kText);
        run.jobs = {job(in.path(), "words.pdf", 1, "1")};
        const Outcome now = runWith(run, ImageRunPolicy::current(), out, "9c");
        const Outcome then = runWith(run, ImageRunPolicy::earlier(), out, "9e");
        ASSERT_EQ(now.files, QStringList{"words.TXT"});
        ASSERT_EQ(then.files, now.files);
        EXPECT_EQ(now.lines.last(), "words.TXT has been Saved");
        EXPECT_EQ(then.lines.last(), QDir::toNativeSeparators(then.file("words.TXT")) + " has been Saved");
        // With the last line taken off, the logs must match, so the path in the saved line is the
        // only difference allowed.
        EXPECT_EQ(now.lines.mid(0, now.lines.size() - 1), then.lines.mid(0, then.lines.size() - 1));
        EXPECT_EQ(readText(now.file("words.TXT")), readText(then.file("words.TXT")));
    }
}

// The earlier form's faults stay mended under both policies.
TEST(ImageRunPolicy, BothPoliciesAgreeWhereTheEarlierFormWentWrong)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("five.pdf"), 5));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("small.pdf"), 1, {}, 100, 100));
    ASSERT_TRUE(makeTextPdf(in.filePath("words.pdf"),
                            {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.png"), 40, 30, Qt::blue, "PNG"));
    // It starts with a PDF header but has no objects behind it, so it gets as far as being opened
    // as a PDF and then does not load.
    ASSERT_TRUE(docmaker::writeBytes(in.filePath("broken.pdf"), "%PDF-1.4 not really"));

    // `sub` is added to each block's folder name, as in "firstc" and "firste", so the two policies
    // never write into the same folder. It also names the policy in a failure message.
    const struct {
        ImageRunPolicy policy;
        const char *sub;
    } policies[] = {{ImageRunPolicy::current(), "c"}, {ImageRunPolicy::earlier(), "e"}};
    for (const auto &[policy, sub] : policies) {
        SCOPED_TRACE(sub);
        {
            SCOPED_TRACE("range 3-5: \"First Page\" is the first listed page");
            ConversionRun run = conversion(kSingleTiff);
            // Large red letters in the top left corner leave plenty of coloured pixels for the
            // count below. The tests' PDF pages hold no such red of their own.
            run.options.mtextcaption = QStringLiteral("MMMM");
            run.options.mtextalignment = QStringLiteral("Top Left");
            run.options.mtextappearon = QStringLiteral("First Page");
            run.options.mtextfonttype = QStringLiteral("DejaVu Sans");
            run.options.mtextsize = 40;
            run.captionColor = Qt::red;
            // Page 1 is left out of the range on purpose. If "First Page" meant the document's
            // page 1, no file here would carry the caption.
            run.jobs = {job(in.path(), "five.pdf", 5, "3-5")};
            const Outcome o = runWith(run, policy, out, (std::string("first") + sub).c_str());
            ASSERT_EQ(o.files, (QStringList{"five Page 3.TIF", "five Page 4.TIF", "five Page 5.TIF"}));
            // Counts the clearly red pixels in the left half of the page's top quarter, where a
            // "Top Left" caption lands. The limits let through the slightly blended edges of
            // letters, while white is stopped by its green and blue and black by its low red.
            auto reddish = [&](const QString &name) {
                const QImage page = platform::readTiffPage(o.file(name), 0, 5000).image;
                int count = 0;
                for (int y = 0; y < page.height() / 4; ++y)
                    for (int x = 0; x < page.width() / 2; ++x) {
                        const QColor c = page.pixelColor(x, y);
                        count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
                    }
                return count;
            };
            EXPECT_GT(reddish("five Page 3.TIF"), 0);
            EXPECT_EQ(reddish("five Page 4.TIF"), 0);
            EXPECT_EQ(reddish("five Page 5.TIF"), 0);
        }
        {
            SCOPED_TRACE("range 1-3 in text mode: each page's text once");
            ConversionRun run = conversion(kText);
            run.jobs = {job(in.path(), "words.pdf", 3, "1-3")};
            const Outcome o = runWith(run, policy, out, (std::string("text") + sub).c_str());
            const QString text = readText(o.file("words.TXT"));
            for (const char *word : {"Alpha", "Bravo", "Charlie"})
                EXPECT_EQ(text.count(QLatin1String(word)), 1) << text.toStdString();
        }
        {
            SCOPED_TRACE(
                "a row failing mid-run: reported, the batch goes on, the merged file keeps the rest");
            ConversionRun run = conversion(kMerged);
            run.jobs = {job(in.path(), "five.pdf", 5, "1"), job(in.path(), "broken.pdf", 1, "1"),
                        job(in.path(), "photo.png", 1, "1")};
            // runWith() is not used here because its Outcome does not carry the progress value,
            // which this block checks.
            RunState state;
            const QString folder = out.filePath(QStringLiteral("fail") + sub);
            QDir().mkpath(folder);
            run.options.msavein = folder + u'/';
            convert::image::processall(run, state, policy);
            // All three rows are counted, the one that did not load included, so the progress
            // still reaches its end.
            EXPECT_EQ(state.nowvalue(), 3);
            EXPECT_TRUE(state.texttoadd().contains("There is an error loading broken.pdf."));
            EXPECT_TRUE(state.errorlist().contains("broken.pdf"));
            // The raw text is newest first, so startsWith() checks that saving the merged file was
            // the last thing reported, after the last row was done.
            EXPECT_TRUE(state.texttoadd().startsWith("All.tif has been Saved"));
            // tiffinfo prints this heading once for each page of a TIFF. One page comes from
            // five.pdf and one from photo.png, and broken.pdf adds none.
            EXPECT_EQ(tool("tiffinfo", {folder + "/All.tif"}).count("TIFF Directory at offset"), 2);
        }
        {
            SCOPED_TRACE(
                "targets below a pixel or past the picture limits keep the page's size, with a line");
            ConversionRun run = conversion(kSingleTiff);
            run.options.mresizingmethod = QStringLiteral("Downsize By Pixels");
            run.options.mpicwidth = 20000;
            run.options.mpicheight = 20000;
            run.options.mzoomfactor = 10;
            run.jobs = {job(in.path(), "small.pdf", 1, "1")};
            const Outcome big = runWith(run, policy, out, (std::string("big") + sub).c_str());
            run.options.mresizingmethod = QStringLiteral("By Paper Size");
            run.options.mpapersize = QString(); // the paper list's empty row
            // The same run is used again, so the zoom of 10 still holds and the expected size
            // below applies to this run.
            const Outcome none = runWith(run, policy, out, (std::string("none") + sub).c_str());
            // small.pdf is 100 by 100 points. The current policy draws it at 72 dpi times the zoom
            // of 10, which is 1000x1000; with pdfAt72 it stays at one pixel a point, 100x100.
            const QString own = policy.pdfAt72 ? "100x100" : "1000x1000";
            // The zoom renders the page larger under the current policy and
            // multiplies the target under the earlier one: either way too large.
            EXPECT_TRUE(big.lines.filter("is larger than a picture can be: it keeps its size of ").size() ==
                        1)
                << big.lines.join('|').toStdString();
            // Exactly one line must match, so neither a silent fallback nor a repeated message
            // passes.
            EXPECT_TRUE(none.lines.filter("gives no picture: it keeps its size of " + own).size() == 1)
                << none.lines.join('|').toStdString();
            EXPECT_EQ(imageSize(none.file("small.TIF")), own);
            EXPECT_EQ(big.files.size(), 1);
        }
    }
}

// Start's table runs the current policy: a Letter page at 300 dpi is 2550
// pixels wide in every image mode, not 612.
TEST(ImageRunPolicy, TheEnginesTableRunsTheCurrentPolicyInEveryImageMode)
{
    QTemporaryDir in, out;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("letter.pdf"), 1));
    // The engines' processall() takes no policy, so the size of the picture is what shows which
    // one was used.
    const convert::ConversionEngines engines = convert::builtInEngines();
    const QString modes[] = {kMerged,
                             QStringLiteral("Extract One File to One Multipages TIFF"),
                             kSingleTiff,
                             QStringLiteral("Extract to Multiple Single Page JPEG"),
                             kSinglePng,
                             QStringLiteral("Extract to Multiple Single Page (Custom Page Format)"),
                             QStringLiteral("Extract to Multiple Single Page HEIC")};
    // Numbers the output folders, since the mode texts hold spaces and brackets and are long for
    // folder names.
    int index = 0;
    for (const QString &mode : modes) {
        SCOPED_TRACE(mode.toStdString());
        ConversionRun run = conversion(mode);
        run.options.mdotperinch = 300;
        run.options.cformat = QStringLiteral("JPEG");
        run.options.bformat = QStringLiteral("PNG");
        // modes[5] is the custom page format entry, so this index has to follow if the list is
        // reordered. The value is held both on the run and in its options, and both are set alike.
        run.extractcolorbwtext = run.options.extractcolorbwtext = modes[5];
        run.jobs = {job(in.path(), "letter.pdf", 1, "1")};
        const QString folder = out.filePath(QString::number(index++));
        QDir().mkpath(folder);
        run.options.msavein = folder + u'/';
        RunState state;
        engines.processall(run, state);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // first() below needs a list that is not empty, so this must stop the test. It ends the
        // whole test, so later modes are not tried after a miss.
        ASSERT_EQ(files.size(), 1) << state.texttoadd().toStdString();
        // Letter is 612 by 792 points, and 300/72 of that is 2550 by 3300. exiftool reads TIFF,
        // JPEG, PNG and HEIC alike, so one check serves every mode.
        EXPECT_EQ(imageSize(folder + u'/' + files.first()), "2550x3300");
    }
}
