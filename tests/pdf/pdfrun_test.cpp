// End-to-end runs of the PDF outputs, checked with the poppler and qpdf tools.

#include "pdf/pdfrunfixture.h"
#include "support/fakeqf.h"
#include "support/jpegmaker.h"
#include "support/pdfbombs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace
{
using namespace pdfruntest;

// The range "3,1" takes two pages of a.pdf, so the pictures become pages 3 and 4 of the merged
// file. The .jfif row also shows that a JPEG is taken under that extension.
TEST_F(PdfRunTest, MergesPdfPagesAndPicturesInRowOrderWithCaptionsAsText)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 3));
    ASSERT_TRUE(docmaker::makeImage(in() + "/b.png", 300, 200, Qt::red, "PNG"));
    ASSERT_TRUE(docmaker::makeImage(in() + "/c.jfif", 200, 100, Qt::blue, "JPEG"));
    ConversionRun run = baseRun(kMerge);
    run.options.mtextcaption = "Stamped";
    run.options.mtextalignment = "Bottom Left";
    // Odd and even are counted in the merged file, not in the source: b.png is stamped because it
    // lands on page 3, although it is the only page of its row.
    run.options.mtextappearon = "Odd Pages";
    run.options.mtextsize = 14;
    run.jobs = {row("a.pdf", "3,1"), row("b.png", "1"), row("c.jfif", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());

    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(QFile::exists(merged)) << state.texttoadd().toStdString();
    EXPECT_TRUE(checks(merged));
    EXPECT_EQ(info(merged, "Pages"), "4");
    EXPECT_EQ(info(merged, "Producer"), "Folvane");
    // The caption goes on the merged document's odd pages only.
    const struct {
        int page;
        bool stamped;
    } pages[] = {{1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto &p : pages)
        EXPECT_EQ(pageText(merged, p.page).contains("Stamped"), p.stamped) << p.page;
    // Pictures are pages of one point per pixel.
    EXPECT_TRUE(tool("pdfinfo", {"-f", "3", "-l", "4", merged}).contains("300 x 200 pts"));
    EXPECT_TRUE(state.texttoadd().contains("a.pdf Page 3 is being Processed"));
    EXPECT_TRUE(state.errorlist().isEmpty());
    // An ordinary document, readable by others, not a private work file.
    EXPECT_TRUE(QFileInfo(merged).permissions().testFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The pictures' work file is gone with the run.
    EXPECT_TRUE(QDir::temp().entryList({"folvane-pages-*"}, QDir::Files).isEmpty());
}

// With one output per row, "First Page" restarts with each file, but "Last Page" looks at the
// whole run. Only page 2 of b.pdf gets it, and a.pdf stays without a caption.
TEST_F(PdfRunTest, PageRulesCountPagesPerOutputAndLastMeansTheRunsLast)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ASSERT_TRUE(docmaker::makePdf(in() + "/b.pdf", 2));
    const struct {
        const char *rule;
        // Each string lists the stamped page numbers as digits, in page order. An empty string
        // means that no page of that file may carry the caption.
        const char *stampedA, *stampedB; // pages of a.pdf and b.pdf that carry the caption
    } cases[] = {
        {"First Page", "1", "1"},
        {"Last Page", "", "2"},
        {"Every Page Except First Page", "2", "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        ConversionRun run = baseRun(kOneFile);
        run.options.mtextcaption = "Mark";
        run.options.mtextalignment = "Top Middle";
        run.options.mtextappearon = c.rule;
        run.options.mtextsize = 20;
        run.jobs = {row("a.pdf", "1-2"), row("b.pdf", "1-2")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        for (const auto &[file, expected] :
             {std::pair{"a.pdf", c.stampedA}, std::pair{"b.pdf", c.stampedB}}) {
            // Collects the numbers of the pages whose text holds the caption, so one comparison
            // catches both a missing stamp and one too many.
            QString stamped;
            for (int page : {1, 2})
                if (pageText(out() + "/" + file, page).contains("Mark"))
                    stamped += QString::number(page);
            EXPECT_EQ(stamped, QString(expected)) << file;
        }
        // Both outputs go before the next rule runs, so that its run finds the names free and its
        // result can't be read from this run's files.
        QFile::remove(out() + "/a.pdf");
        QFile::remove(out() + "/b.pdf");
    }
}

// The photo needs no resizing and no caption, so nothing forces it to be decoded.
TEST_F(PdfRunTest, JpegPassesThroughAsItsOwnBytes)
{
    const QString jpeg = in() + "/photo.jpg";
    QImage picture(64, 48, QImage::Format_RGB32);
    // A gradient within the byte range (63 * 4 = 252, 47 * 5 = 235) gives the JPEG real content,
    // so a second encoding would be likely to change its bytes.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    ASSERT_TRUE(picture.save(jpeg, "JPEG", 90));
    ConversionRun run = baseRun(kOneFile);
    run.jobs = {row("photo.jpg", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString output = out() + "/photo.pdf";
    ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
    // With -j, pdfimages writes JPEG data out as it lies in the PDF. Equal hashes therefore prove
    // that the file was embedded and not encoded again, which a comparison of pixels could not
    // show.
    tool("pdfimages", {"-j", output, dir.filePath("img")});
    EXPECT_EQ(md5(dir.filePath("img-000.jpg")), md5(jpeg));
}

TEST_F(PdfRunTest, CmykJpegPassesThroughInItsInvertedInks)
{
    // Adobe's CMYK JPEGs hold inverted inks (255 = no ink): pure cyan is
    // stored as 0, 255, 255, 255 and must show cyan, not red.
    const int w = 32, h = 16;
    // Four bytes per pixel, one for each ink: 32 * 16 * 4 = 2048.
    std::vector<unsigned char> inks(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < inks.size(); i += 4) {
        inks[i] = 0;
        inks[i + 1] = inks[i + 2] = inks[i + 3] = 255;
    }
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 TurboJPEG allocates the output itself, which is why tjFree
    // must release it. The pitch of 0 means rows without padding, and 4:4:4 keeps the colour at
    // full resolution.
    ASSERT_EQ(tjCompress2(tj, inks.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    ASSERT_TRUE(
        docmaker::writeBytes(in() + "/cyan.jpg", QByteArray(reinterpret_cast<char *>(jpeg), int(size))));
    // Freed only now because the QByteArray above copies the bytes, and the file is already
    // written.
    tjFree(jpeg);
    tjDestroy(tj);
    ConversionRun run = baseRun(kOneFile);
    run.jobs = {row("cyan.jpg", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString output = out() + "/cyan.pdf";
    ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
    tool("pdftoppm", {"-r", "72", "-png", "-singlefile", output, dir.filePath("cyan")});
    // At 72 dpi one point is one pixel, so (16, 8) is the middle of the 32 x 16 page, away from
    // any edge effects.
    const QRgb shown = QImage(dir.filePath("cyan.png")).pixel(16, 8);
    // Bounds instead of an exact colour, because the way from CMYK to RGB is up to the renderer.
    // Little red with much green and blue can only be a cyan, and inks read the wrong way round
    // fail at least one of the three checks.
    EXPECT_LT(qRed(shown), 100) << qRed(shown) << "," << qGreen(shown) << "," << qBlue(shown);
    EXPECT_GT(qGreen(shown), 120);
    EXPECT_GT(qBlue(shown), 180);
}

TEST_F(PdfRunTest, PasswordsPermissionsAndVersionFloor)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    // The version row picks the header, 4 for 1.7, 2 for 1.5 and 1 for 1.4, but protection sets a
    // floor: row 1 with passwords ends up as 1.6 and the run says so. A password with bytes
    // outside ASCII moves the encryption from R = 4 to R = 6. An empty user password lets anyone
    // open the file, and with "None" the passwords given are ignored.
    const struct {
        const char *option, *user, *owner;
        qint64 versionRow;
        const char *expectHeader, *expectEncryption;
        bool opensWithoutPassword, raised;
    } cases[] = {
        {"Use Default Passwords", "u", "o", 4, "%PDF-1.7", "R = 4", false, false},
        {"use default passwords", "", "owner", 4, "%PDF-1.7", "R = 4", true, false},
        {"Use Default Passwords", "u", "", 1, "%PDF-1.6", "R = 4", false, true},
        {"Use Default Passwords", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", "", 4, "%PDF-1.7",
         "R = 6", false, false},
        {"None", "u", "o", 2, "%PDF-1.5", "not encrypted", true, false},
    };
    for (const auto &c : cases) {
        ConversionRun run = baseRun(kMerge);
        run.options.mpdfpasswordoptions = c.option;
        run.options.mpdfuserpassword = QString::fromUtf8(c.user);
        run.options.mpdfmasterpassword = QString::fromUtf8(c.owner);
        run.options.mallowprint = true;
        run.options.mpdfversionnumber = c.versionRow;
        run.jobs = {row("a.pdf", "1-2")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString merged = out() + "/All.pdf";
        // The owner password is used where there is one, otherwise the user password, because the
        // third and fourth rows leave the owner empty.
        const QString password = QString::fromUtf8(*c.owner ? c.owner : c.user);
        SCOPED_TRACE(std::string(c.option) + " " + c.user + "/" + c.owner);
        EXPECT_TRUE(checks(merged, password));
        EXPECT_EQ(header(merged), QByteArray(c.expectHeader));
        const QString shown = tool("qpdf", {"--show-encryption", "--password=" + password, merged});
        EXPECT_TRUE(shown.contains(c.expectEncryption)) << shown.toStdString();
        // Printing is the permission this test switches on, so it must be allowed while extracting
        // stays forbidden. The R = 6 row is checked for its revision only.
        if (QByteArray(c.expectEncryption) == "R = 4") {
            EXPECT_TRUE(shown.contains("AESv2")) << shown.toStdString();
            EXPECT_TRUE(shown.contains("print high resolution: allowed")) << shown.toStdString();
            EXPECT_TRUE(shown.contains("extract for any purpose: not allowed")) << shown.toStdString();
        }
        // The same check without a password must succeed exactly when the file is not encrypted or
        // its user password is empty.
        EXPECT_EQ(testsupport::runTool("qpdf", {"--check", merged}).exitCode == 0, c.opensWithoutPassword);
        EXPECT_EQ(state.texttoadd().contains("its passwords need that version"), c.raised);
        // Each case merges to the same name, so the file must be gone before the next one writes.
        QFile::remove(merged);
    }
}

// Each rotation is put on the same flat page by qpdf, then the page is halved. The result must
// look like the source and carry no rotation of its own.
TEST_F(PdfRunTest, RotatedPagesResizeUprightAndCarryCaptionsUpright)
{
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("flat.pdf"), 1));
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const QString name = QString("r%1.pdf").arg(rotate);
        ASSERT_EQ(testsupport::runTool("qpdf", {QString("--rotate=+%1").arg(rotate), dir.filePath("flat.pdf"),
                                                in() + "/" + name})
                      .exitCode,
                  0);
        ConversionRun run = baseRun(kOneFile);
        run.options.mresizingmethod = "1/2x";
        run.jobs = {row(name, "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/" + name;
        ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
        // Half of 612 x 792 is 306 x 396. A page turned by 90 or 270 is shown lying down, so its
        // half is 396 x 306.
        const QString expected = rotate % 180 ? "396 x 306 pts" : "306 x 396 pts";
        EXPECT_TRUE(tool("pdfinfo", {output}).contains(expected));
        // The turn is now part of the page's content. A rotation left in the page entry as well
        // would turn it a second time in a viewer.
        EXPECT_EQ(info(output, "Page rot"), "0");
        // The output at 72 dpi shows what the source shows at 36.
        tool("pdftoppm", {"-r", "36", "-png", "-singlefile", in() + "/" + name, dir.filePath("src")});
        tool("pdftoppm", {"-r", "72", "-png", "-singlefile", output, dir.filePath("res")});
        const QImage a(dir.filePath("src.png")), b(dir.filePath("res.png"));
        // Half the points at twice the resolution give the same number of pixels: 792 points at 36
        // dpi and 396 points at 72 dpi are both 396. The loop below needs equal sizes, as it reads
        // both pictures at the same coordinates.
        ASSERT_EQ(a.size(), b.size());
        // Counts pixels whose grey differs by more than 40 of 255, which lets small differences in
        // edge smoothing pass.
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
        // Under one percent may differ: 306 * 396 / 100 allows fewer than 1211 pixels. A page
        // drawn turned or shifted would move its text and go past that.
        EXPECT_LT(differing, a.width() * a.height() / 100);
    }
}

// The corner meant is the one the reader sees, not the one of the unrotated page. On a page turned
// by 90 or 270 the caption has to be placed and turned against the rotation.
TEST_F(PdfRunTest, CaptionStaysUprightInTheShownTopLeftCorner)
{
    const struct {
        int rotate;
        double width, height;
    } cases[] = {{0, 612, 792}, {90, 612, 792}, {270, 612, 792}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 %2x%3").arg(c.rotate).arg(c.width).arg(c.height).toStdString());
        ASSERT_TRUE(docmaker::makePdf(dir.filePath("flat.pdf"), 1, {}, c.width, c.height));
        ASSERT_EQ(testsupport::runTool("qpdf", {QString("--rotate=+%1").arg(c.rotate),
                                                dir.filePath("flat.pdf"), in() + "/turned.pdf"})
                      .exitCode,
                  0);
        ConversionRun run = baseRun(kOneFile);
        run.options.mtextcaption = "UPRIGHT";
        run.options.mtextalignment = "Top Left";
        run.options.mtextappearon = "Every Page";
        run.options.mtextsize = 30;
        run.jobs = {row("turned.pdf", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/turned.pdf";
        ASSERT_TRUE(checks(output));
        // pdftotext reads text in reading order only when it is upright as shown.
        EXPECT_EQ(pageText(output, 1), "UPRIGHT");
        // With -bbox pdftotext gives each word its box, measured from the top left of the page as
        // shown, so small values mean the shown top left corner.
        const QString box = tool("pdftotext", {"-bbox", output, "-"});
        const QRegularExpression word("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
        // Starts shortly before the word so that the match falls on the word's own tag, whose
        // attributes stand in front of its text.
        const auto m = word.match(box.mid(box.indexOf("UPRIGHT") - 120));
        ASSERT_TRUE(m.hasMatch()) << box.toStdString();
        // The left margin is 5 points, the same x that captionposition gives for "Top Left". The
        // tolerance of 3 leaves room for the space a letter has at its side.
        EXPECT_NEAR(m.captured(1).toDouble(), 5, 3);
        EXPECT_LT(m.captured(2).toDouble(), 20);
        QFile::remove(output);
    }
}

// Four rows fail in four ways: a wrong password, page numbers out of range, a file that only
// begins like a JPEG, and a missing file. None of them may end the run or stop the merged file
// from being written.
TEST_F(PdfRunTest, BadRowsAndPagesAreReportedAndTheRunGoesOn)
{
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("plain.pdf"), 2));
    ASSERT_TRUE(docmaker::encryptPdf(dir.filePath("plain.pdf"), in() + "/locked.pdf", "right", "right", 128));
    ASSERT_TRUE(docmaker::makePdf(in() + "/good.pdf", 2));
    ASSERT_TRUE(docmaker::writeBytes(in() + "/broken.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg", 16)));
    ConversionRun run = baseRun(kMerge);
    auto locked = row("locked.pdf", "1");
    locked.unlockpassword = "wrong";
    // Of "0,2,9" only page 2 exists, as pages count from 1 and good.pdf has two.
    run.jobs = {locked, row("good.pdf", "0,2,9"), row("broken.jpg", "1"), row("missing.pdf", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << state.texttoadd().toStdString();
    // The one page is page 2 of good.pdf; every other row adds nothing.
    EXPECT_EQ(info(merged, "Pages"), "1");
    const QString text = state.texttoadd();
    for (const char *line : {"The password of locked.pdf does not open it.", "good.pdf has no page 0",
                             "good.pdf has no page 9", "broken.jpg", "missing.pdf could not be found."})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    // good.pdf is listed although one of its pages was used: a single bad page number is enough to
    // put the input on the error list.
    for (const char *file : {"locked.pdf", "good.pdf", "broken.jpg", "missing.pdf"})
        EXPECT_TRUE(state.errorlist().contains(in() + "/" + file)) << file;
}

TEST_F(PdfRunTest, HostileAndOddInputsEachGetTheirLine)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/good.pdf", 2));
    QFile good(in() + "/good.pdf");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The cross-reference table cut off: the library rebuilds it and the row works.
    ASSERT_TRUE(docmaker::writeBytes(in() + "/noxref.pdf", bytes.left(bytes.lastIndexOf("xref"))));
    ASSERT_TRUE(docmaker::writeBytes(in() + "/garbage.pdf", "%PDF-1.4\nthis is not a document\n"));
    // At 100000 x 100000 pixels and four bytes each, decoding this would take 40 GB, so the row
    // has to fail on the declared size.
    ASSERT_TRUE(docmaker::writeBytes(in() + "/giant.png", docmaker::pngDeclaring(100000, 100000)));
    ASSERT_TRUE(docmaker::makeImage(in() + "/big.png", 4000, 3000, Qt::gray, "PNG"));
    // A page named twice is added twice, so "1,1" counts for 2. With one page from noxref.pdf the
    // merged file has 3, and a null line means that the row must succeed without an error.
    const struct {
        const char *name, *range, *line;
        int pagesAdded;
    } cases[] = {
        {"good.pdf", "1,1", nullptr, 2},
        {"noxref.pdf", "2", nullptr, 1},
        {"garbage.pdf", "1", "There is an error loading garbage.pdf", 0},
        {"giant.png", "1", "giant.png", 0},
    };
    ConversionRun run = baseRun(kMerge);
    int expected = 0;
    for (const auto &c : cases) {
        run.jobs.push_back(row(c.name, c.range));
        expected += c.pagesAdded;
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << state.texttoadd().toStdString();
    EXPECT_EQ(info(merged, "Pages"), QString::number(expected));
    for (const auto &c : cases) {
        if (c.line) {
            EXPECT_TRUE(state.texttoadd().contains(c.line)) << c.line << "\n"
                                                            << state.texttoadd().toStdString();
        }
        // The list must name a file exactly when a line is expected for it, so a repaired or
        // repeated source that got listed would fail here too.
        EXPECT_EQ(state.errorlist().contains(c.name), c.line != nullptr) << c.name;
    }

    // Five times a large picture is refused before it takes the memory; a
    // zero percentage keeps the picture's size and says so once.
    const struct {
        const char *method;
        qint64 percentage;
        const char *line;
        const char *size;
    } sizes[] = {
        {"5x", 0, "big.png would be too large at the chosen size", nullptr},
        {"By Percentage", 0, "pages keep their own size", "4000 x 3000 pts"},
    };
    for (const auto &c : sizes) {
        ConversionRun resize = baseRun(kOneFile);
        resize.options.mresizingmethod = c.method;
        resize.options.mpercentage = c.percentage;
        resize.jobs = {row("big.png", "1")};
        RunState resizeState;
        pdfoutput::processallpdf(resize, resizeState, pdf::PdfRunPolicy::current());
        EXPECT_TRUE(resizeState.texttoadd().contains(c.line)) << resizeState.texttoadd().toStdString();
        if (c.size) {
            EXPECT_TRUE(tool("pdfinfo", {out() + "/big.pdf"}).contains(c.size));
        } else {
            EXPECT_FALSE(QFile::exists(out() + "/big.pdf"));
        }
    }
}

// A JPEG goes into a PDF as its own bytes when its header and its data say
// it can, without being decoded: one cut short near its end keeps what it has
// (with an end of image after it, so every reader of the page meets an end),
// and a progressive one past any decoder's working memory goes in whole. One
// that holds almost none of the picture its header declares, or that makes
// no page PDF can hold, gets a line and an error-list entry, and the run goes
// on. Resized, a JPEG must be decoded: past the working memory it is too
// large to decode, and says so with its size.
TEST_F(PdfRunTest, JpegsGoInAsTheirOwnBytesUnlessTheyHoldAlmostNothingOrMakeNoPage)
{
    const QByteArray photo = jpegmaker::encode(jpegmaker::photo(300, 200));
    // The rows differ in how much scan data is left. Losing the last 300 bytes still makes a page,
    // keeping 20 bytes of data does not, and neither does a header of 65000 x 65000 with no data.
    // The last row holds a whole picture, but 20000 points pass the 14400 units that PDF
    // traditionally allows for a page side.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *line; // nullptr: the page goes in
        const char *pixels;
    } cases[] = {
        {"good.jpg", photo, nullptr, "300 200"},
        {"nearend.jpg", photo.left(photo.size() - 300), nullptr, "300 200"},
        {"nodata.jpg", photo.left(jpegmaker::firstScanData(photo) + 20),
         "nodata.jpg is damaged: almost all of its picture data is missing", nullptr},
        {"giant.jpg", jpegmaker::flat({.width = 65000, .height = 65000, .scanData = false}),
         "giant.jpg is damaged: almost all of its picture data is missing", nullptr},
        {"wide.jpg", jpegmaker::flat({.width = 20000, .height = 100}),
         "wide.jpg would make a page of 20000 x 100 points", nullptr},
    };
    ConversionRun run = baseRun(kMerge);
    for (const auto &c : cases) {
        ASSERT_TRUE(docmaker::writeBytes(in() + "/" + c.name, c.bytes));
        run.jobs.push_back(row(c.name, "1"));
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << state.texttoadd().toStdString();
    // Each page's picture, as pdfimages lists it: its size and its coding.
    QStringList pictures;
    // The first two lines of the listing are its headings and the rule under them, so they are
    // skipped.
    for (const QString &line : tool("pdfimages", {"-list", merged}).split('\n').mid(2)) {
        const QStringList columns = line.simplified().split(' ');
        // Columns 3, 4 and 8 are width, height and encoding. The test on the count also drops the
        // empty piece after the last line break, which would otherwise be read out of range.
        if (columns.size() > 8)
            pictures << columns[3] + " " + columns[4] + " " + columns[8];
    }
    QStringList expected;
    for (const auto &c : cases) {
        if (c.line) {
            EXPECT_TRUE(state.texttoadd().contains(c.line)) << c.line << "\n"
                                                            << state.texttoadd().toStdString();
        } else {
            // Only accepted rows add a picture, in row order, so the list ends as two entries of
            // "300 200 jpeg". A refused file that still left a picture behind would make it
            // longer.
            expected << QString::fromLatin1(c.pixels) + " jpeg";
        }
        EXPECT_EQ(state.errorlist().contains(c.name), c.line != nullptr) << c.name;
    }
    EXPECT_EQ(pictures, expected);
    // The pictures are the files' own bytes; the one cut short gained its end.
    tool("pdfimages", {"-j", "-f", "1", "-l", "2", merged, dir.filePath("img")});
    EXPECT_EQ(md5(dir.filePath("img-000.jpg")), md5(in() + "/good.jpg"));
    // The second picture is nearend.jpg, since good.jpg is the first. It must be the shortened
    // bytes followed by FF D9, the JPEG marker for the end of the image, and nothing else.
    QFile cut(dir.filePath("img-001.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(cut.readAll(), cases[1].bytes + QByteArray("\xFF\xD9", 2));

    // A progressive 9800 x 9800 picture (its coefficients alone pass the
    // decoder's working memory) goes in whole. (It is checked without qpdf,
    // which would decode it: seconds spent on nothing this test looks at.)
    ASSERT_TRUE(docmaker::writeBytes(in() + "/big.jpg",
                                     jpegmaker::flat({.width = 9800, .height = 9800, .progressive = true})));
    ConversionRun whole = baseRun(kOneFile);
    whole.jobs = {row("big.jpg", "1")};
    RunState wholeState;
    pdfoutput::processallpdf(whole, wholeState, pdf::PdfRunPolicy::current());
    EXPECT_TRUE(wholeState.errorlist().isEmpty()) << wholeState.texttoadd().toStdString();
    EXPECT_EQ(info(out() + "/big.pdf", "Pages"), "1");
    const QStringList listed = tool("pdfimages", {"-list", out() + "/big.pdf"}).split('\n');
    ASSERT_GT(listed.size(), 2);
    const QStringList columns = listed[2].simplified().split(' ');
    ASSERT_GT(columns.size(), 8);
    // The listing must show the full size with JPEG coding, which means that the picture was
    // neither scaled down nor stored decoded.
    EXPECT_EQ(columns.mid(3, 2) + columns.mid(8, 1), (QStringList{"9800", "9800", "jpeg"}));
    // Removed so that the check at the end of the test speaks of the resized run alone.
    ASSERT_TRUE(QFile::remove(out() + "/big.pdf"));

    ConversionRun resize = baseRun(kOneFile);
    resize.options.mresizingmethod = "By Percentage";
    // A percentage of 50 asks for new pixels, so the bytes can't be passed on and the limit on
    // decoding applies.
    resize.options.mpercentage = 50;
    resize.jobs = {row("big.jpg", "1")};
    RunState resizeState;
    pdfoutput::processallpdf(resize, resizeState, pdf::PdfRunPolicy::current());
    EXPECT_TRUE(resizeState.texttoadd().contains("big.jpg is too large to decode (9800 × 9800)"))
        << resizeState.texttoadd().toStdString();
    EXPECT_FALSE(QFile::exists(out() + "/big.pdf"));
}

// Saves into the folder the inputs lie in, where the plain output name is already taken by a
// source. The source's hash is taken first and compared after each run that could have overwritten
// it.
TEST_F(PdfRunTest, NoOutputReplacesAnInputOrAnEarlierOutput)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    QDir().mkpath(in() + "/sub");
    ASSERT_TRUE(docmaker::makePdf(in() + "/sub/a.pdf", 1));
    const QByteArray before = md5(in() + "/a.pdf");
    ConversionRun run = baseRun(kOneFile);
    run.options.msavein = in();
    // Both rows would give a.pdf. The first becomes a_new.pdf because the input holds that name,
    // and the second a_new2.pdf because the first output now exists. The page counts, 2 and 1,
    // tell which source went where.
    run.jobs = {row("a.pdf", "1-2"), row("a.pdf", "1", in() + "/sub")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_EQ(md5(in() + "/a.pdf"), before);
    EXPECT_EQ(info(in() + "/a_new.pdf", "Pages"), "2");
    EXPECT_EQ(info(in() + "/a_new2.pdf", "Pages"), "1");

    ConversionRun merge = baseRun(kMerge);
    merge.options.msavein = in();
    // Here the user's own choice of merged name is that of the input, and the input must still
    // come out unchanged.
    merge.options.mcombinefilename = "a.pdf";
    merge.jobs = {row("a.pdf", "1")};
    RunState mergeState;
    pdfoutput::processallpdf(merge, mergeState, pdf::PdfRunPolicy::current());
    EXPECT_EQ(md5(in() + "/a.pdf"), before);

    ConversionRun escape = baseRun(kMerge);
    // A name with a folder part is refused outright instead of being cut to its last part, and the
    // file must not turn up one folder above the save folder.
    escape.options.mcombinefilename = "../escaped.pdf";
    escape.jobs = {row("a.pdf", "1")};
    RunState escapeState;
    pdfoutput::processallpdf(escape, escapeState, pdf::PdfRunPolicy::current());
    EXPECT_FALSE(QFile::exists(dir.filePath("escaped.pdf")));
    EXPECT_TRUE(escapeState.texttoadd().contains("must be a file name"));
}

// The save folder is never created, which stands for one that was removed after it was chosen. The
// run must report it and must not make the folder itself.
TEST_F(PdfRunTest, AVanishedSaveFolderIsReportedForEachOutput)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 1));
    ConversionRun run = baseRun(kOneFile);
    run.options.msavein = dir.filePath("gone");
    // Two pages it does not have, then an output that cannot be saved: the
    // input is listed once.
    run.jobs = {row("a.pdf", "1,5,6")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_TRUE(state.texttoadd().contains("does not exist")) << state.texttoadd().toStdString();
    EXPECT_TRUE(state.texttoadd().contains("a.pdf has no page 6"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
    // Compared whole, not by contains: pages 5 and 6 and the failed save are three problems with
    // one input, and its path may appear only once.
    EXPECT_EQ(state.errorlist(), in() + "/a.pdf\n");

    ConversionRun merge = baseRun(kMerge);
    merge.options.msavein = dir.filePath("gone");
    ASSERT_TRUE(docmaker::makePdf(in() + "/b.pdf", 1));
    merge.jobs = {row("a.pdf", "1"), row("b.pdf", "1")};
    RunState mergeState;
    pdfoutput::processallpdf(merge, mergeState, pdf::PdfRunPolicy::current());
    // A merged output that can't be saved fails all its inputs, so both are listed, in row order.
    EXPECT_EQ(mergeState.errorlist(), in() + "/a.pdf\n" + in() + "/b.pdf\n");
}

TEST_F(PdfRunTest, StopBeforeAPageWritesNothingInWork)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ConversionRun run = baseRun(kMerge);
    run.jobs = {row("a.pdf", "1-2")};
    RunState state;
    // The stop is set before the run starts, so the run meets it at its first check and no page is
    // processed. The empty folder below shows that a merge stopped this way leaves no partly
    // written output.
    state.requestStop();
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_TRUE(state.texttoadd().contains("Processing Terminated by User "));
    EXPECT_TRUE(QDir(out()).isEmpty());
}

// {PageNo} is the page's number in the source and {RunningNo} counts the outputs, both padded to
// three digits. With the range "12,3", page 12 is written first and becomes doc-012-001.pdf, then
// page 3 becomes doc-003-002.pdf.
TEST_F(PdfRunTest, SinglePagesByPatternInAFolderPerSource)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/doc.pdf", 12));
    ConversionRun run = baseRun(kSingle);
    run.options.monefileonefolder = true;
    run.options.msinglenameformat = "{Filename}-{PageNo}-{RunningNo}";
    run.jobs = {row("doc.pdf", "12,3")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    for (const char *name : {"doc-012-001.pdf", "doc-003-002.pdf"}) {
        // The folder is named after the source without its extension, because monefileonefolder is
        // set.
        const QString path = out() + "/doc/" + name;
        EXPECT_TRUE(checks(path)) << name;
        EXPECT_EQ(info(path, "Pages"), "1") << name;
    }
}

namespace
{
// A picture whose every sample differs from its neighbours: JPEG makes it smaller.
QImage busyPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 5) % 256));
    return picture;
}
} // namespace

// The recompression rewrites a file that is already encrypted, so each level has to come out with
// the same encryption, version and permissions. Level 1 leaves the picture without JPEG coding,
// while level 5 turns it into a JPEG.
TEST_F(PdfRunTest, CompressionLevelRecodesPicturesAndKeepsProtection)
{
    ASSERT_TRUE(busyPicture(500, 400).save(in() + "/busy.png", "PNG"));
    const struct {
        const char *level, *encoding;
    } cases[] = {{"1", "image"}, {"5", "jpeg"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        ConversionRun run = baseRun(kOneFile);
        run.options.mpdfcompressionlevel = c.level;
        run.options.mpdfpasswordoptions = "Use Default Passwords";
        run.options.mpdfuserpassword = "u";
        run.options.mpdfmasterpassword = "o";
        run.options.mpdfversionnumber = 1; // 1.4 asked, 1.6 needed by the protection
        run.jobs = {row("busy.png", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/busy.pdf";
        ASSERT_TRUE(checks(output, "o")) << state.texttoadd().toStdString();
        EXPECT_EQ(info(output, "Pages"), ""); // locked without a password
        EXPECT_TRUE(tool("qpdf", {"--show-encryption", "--password=o", output}).contains("AESv2"));
        // The floor of 1.6 must hold at both levels, so the rewrite at level 5 may not fall back
        // to the version that was asked for.
        EXPECT_EQ(header(output), QByteArray("%PDF-1.6"));
        EXPECT_TRUE(QFileInfo(output).permissions().testFlag(QFileDevice::ReadOther));
        const QString list = tool("pdfimages", {"-list", "-upw", "u", output});
        EXPECT_TRUE(list.contains(QString(" %1 ").arg(c.encoding))) << list.toStdString();
        QFile::remove(output);
        // Hidden files are counted as well. After the output is removed nothing may remain, so a
        // work file left by the rewrite would show up here.
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
}

// A source whose objects lie in an object stream that unpacks to a gigabyte is
// refused before it is read through: its row gets a line, the merge goes on
// with the next file.
TEST_F(PdfRunTest, AnObjectStreamBombIsRefusedAndTheMergeGoesOn)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    // 1 << 30 bytes is one gigabyte, eight times the 128 MB that the message below names as the
    // limit.
    ASSERT_TRUE(pdfbombs::objectStreamBomb(in() + "/bomb.pdf", 1LL << 30));
    ASSERT_TRUE(docmaker::makePdf(in() + "/c.pdf", 1));
    ConversionRun run = baseRun(kMerge);
    run.jobs = {row("a.pdf", "1-2"), row("bomb.pdf", "1"), row("c.pdf", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_TRUE(
        state.texttoadd().contains("bomb.pdf could not be loaded: part of it unpacks to more than 128 MB"))
        << state.texttoadd().toStdString();
    const QStringList written = QDir(out()).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    // Two pages from a.pdf and one from c.pdf, so the source after the refused one was read as
    // usual.
    EXPECT_EQ(info(out() + "/" + written.first(), "Pages"), "3");
}

// The recompression runs in qf: one that dies costs the output its smaller
// pictures, never the output, and the run says so.
TEST_F(PdfRunTest, ACompressionThatDiesSavesThePicturesAsTheyWere)
{
    ASSERT_TRUE(busyPicture(300, 200).save(in() + "/busy.png", "PNG"));
    // $2 names the job that qf is started for, so only the recompression ends itself. KILL can't
    // be caught, so that process has no chance to report anything or tidy up.
    testsupport::FakeQf qf("[ \"$2\" = compress ] && kill -KILL $$");
    ConversionRun run = baseRun(kOneFile);
    run.options.mpdfcompressionlevel = "5";
    run.jobs = {row("busy.png", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString output = out() + "/busy.pdf";
    ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
    EXPECT_TRUE(state.texttoadd().contains(
        "busy.pdf is saved with its pictures as they were: its rewrite ended before it was done"))
        << state.texttoadd().toStdString();
    // Without JPEG coding the picture is still the one first written. The busy pattern is one that
    // the recompression would have turned into a JPEG.
    EXPECT_FALSE(tool("pdfimages", {"-list", output}).contains(" jpeg "));
    // Only the output itself may be left: whatever the killed process had begun to write must be
    // gone, hidden files included.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{"busy.pdf"});
}

TEST_F(PdfRunTest, WatermarkPictureOverThePage)
{
    ASSERT_TRUE(docmaker::makeImage(in() + "/white.png", 200, 200, Qt::white, "PNG"));
    ConversionRun run = baseRun(kOneFile);
    run.options.mwatermarkalignment = "Center Middle";
    run.options.mwatermarkappearon = "Every Page";
    run.options.mwatermarksizep = "Not More than 50% of the Page";
    // The watermark is larger than the page. With a limit of 50 percent, 400 x 400 shrinks to 100
    // x 100 and, centred on the 200 x 200 page, covers 50 to 150 on both axes.
    run.watermark = QImage(400, 400, QImage::Format_RGB32);
    run.watermark.fill(Qt::green);
    run.jobs = {row("white.png", "1")};
    // Opaque, then half transparent over the white page.
    const struct {
        // At 50 percent, green over white mixes red and blue to about 255 / 2 = 127.5, hence 128,
        // while green stays at 255.
        qint64 transparency;
        QRgb middle;
    } cases[] = {{0, qRgb(0, 255, 0)}, {50, qRgb(128, 255, 128)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transparency);
        run.options.mwatermarktransparencyp = c.transparency;
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/white.pdf";
        ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
        tool("pdftoppm", {"-r", "72", "-png", "-singlefile", output, dir.filePath("w")});
        const QImage shown(dir.filePath("w.png"));
        ASSERT_EQ(shown.size(), QSize(200, 200));
        // 100 x 100 in the middle (50% of the page), white around it.
        const auto near = [&](int x, int y, QRgb expected) {
            // Each channel may be off by up to 7, which takes in rounding in the blend and in the
            // renderer.
            const QRgb p = shown.pixel(x, y);
            return qAbs(qRed(p) - qRed(expected)) < 8 && qAbs(qGreen(p) - qGreen(expected)) < 8 &&
                   qAbs(qBlue(p) - qBlue(expected)) < 8;
        };
        EXPECT_TRUE(near(100, 100, c.middle));
        // (60, 60) lies 10 pixels inside the watermark's corner, while x = 40 and y = 160 below
        // lie 10 outside its edges. Together the points fix both its size and its place.
        EXPECT_TRUE(near(60, 60, c.middle));
        EXPECT_TRUE(near(40, 100, qRgb(255, 255, 255)));
        EXPECT_TRUE(near(100, 160, qRgb(255, 255, 255)));
        QFile::remove(output);
    }
}
} // namespace

TEST_F(PdfRunTest, SinglePageNamesThatLeaveTheSaveFolderAreRefusedAndReplaceNothing)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    // A file of the name the escaping pattern would give, one folder up.
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("escaped 001.pdf"), "keep me"));
    const QByteArray kept = md5(dir.filePath("escaped 001.pdf"));
    // The first pattern would give "../escaped 001.pdf" for page 1, the very file prepared above.
    // The others leave no usable name or hold a control character, and they too must be refused,
    // not trimmed into something that works.
    for (const char *pattern : {"../escaped {PageNo}", "/", "{Filename}\n{PageNo}", "..\x01{PageNo}"}) {
        SCOPED_TRACE(pattern);
        ConversionRun run = baseRun(kSingle);
        run.options.msinglenameformat = QString::fromLatin1(pattern);
        run.jobs = {row("a.pdf", "1-2")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        EXPECT_EQ(md5(dir.filePath("escaped 001.pdf")), kept);
        // Only the folder itself is listed, not its subfolders, so an output that escaped the save
        // folder under any name would appear beside the one prepared file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"escaped 001.pdf"});
        EXPECT_TRUE(QDir(out()).isEmpty());
        // Each page gets its own refusal, so two pages give two lines.
        EXPECT_EQ(state.texttoadd().count("cannot be used"), 2) << state.texttoadd().toStdString();
    }
}

// Runs the same job twice and changes nothing but mquality. If that value reached the JPEG encoder
// of the PDF path, the two resized photos would differ in their bytes.
TEST_F(PdfRunTest, TheQualitySliderLeavesPdfPicturesAloneAndWatermarksKeepTheirPixels)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    ASSERT_TRUE(photo.save(in() + "/photo.jpg", "JPEG", 90));
    ConversionRun run = baseRun(kOneFile);
    // Half size forces the photo to be decoded and encoded again. Without it the original bytes
    // would pass through and the comparison could not fail.
    run.options.mresizingmethod = "1/2x";
    run.options.mpdfcompressionlevel = "1";
    run.options.mwatermarkalignment = "Center Middle";
    run.options.mwatermarkappearon = "Every Page";
    run.options.mwatermarksizep = "Not More than 50% of the Page";
    run.watermark = QImage(16, 16, QImage::Format_RGB32);
    // The colours change from pixel to pixel, so the watermark has detail that a lossy coding
    // would alter.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            run.watermark.setPixel(x, y, qRgb(x * 16, 255 - y * 16, (x * y) % 256));
    run.jobs = {row("photo.jpg", "1")};
    QByteArray pictures[2];
    const qint64 sliders[2] = {10, 100}; // the image outputs' slider, not the PDF's
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sliders[i]);
        run.options.mquality = sliders[i];
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/photo.pdf";
        ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
        const QStringList rows = tool("pdfimages", {"-list", output}).split('\n', Qt::SkipEmptyParts).mid(2);
        // Exactly two pictures, photo and watermark. The indexing of both rows below depends on
        // this, so the test stops here otherwise.
        ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
        // The resized photo, then the watermark drawn over it without loss.
        EXPECT_EQ(rows[0].split(' ', Qt::SkipEmptyParts).value(8), "jpeg") << rows[0].toStdString();
        EXPECT_EQ(rows[1].split(' ', Qt::SkipEmptyParts).value(8), "image") << rows[1].toStdString();
        tool("pdfimages", {"-j", "-f", "1", "-l", "1", output, dir.filePath("p")});
        pictures[i] = md5(dir.filePath("p-000.jpg"));
        QFile::remove(output);
    }
    // Quality 10 and quality 100 must give identical files.
    EXPECT_EQ(pictures[0], pictures[1]);
}

// Three sources merged, qf misbehaving: one that dies once, reading the
// sources or writing the output, is replaced and the merged file keeps every
// page; one that dies on the middle source each time is replaced once, then
// costs only that source its line; one that trickles a byte a second or
// sleeps without a word on it costs only that source its line, after one
// stuck stretch: it is not tried again.
TEST_F(PdfRunTest, AQfThatDiesOnceIsReplacedAndOneThatHangsCostsOnlyItsSource)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ASSERT_TRUE(docmaker::makePdf(in() + "/b.pdf", 1));
    ASSERT_TRUE(docmaker::makePdf(in() + "/c.pdf", 1));
    // qf reads the sources before b.pdf, says what it read and hangs.
    const auto hangsOnB = [](const QByteArray &hang) {
        return "[ \"$2\" = source ] || exec \"$REAL\" \"$@\"\n"
               "input=$(cat)\n"
               "case \"$input\" in *b.pdf*)\n"
               "  printf '%s\\n' \"$input\" | sed '/b\\.pdf/,$d' | \"$REAL\" \"$@\" | grep -v '^result'\n  " +
               hang +
               ";;\n"
               "esac\n"
               "printf '%s\\n' \"$input\" | exec \"$REAL\" \"$@\"";
    };
    const QString stuck =
        "b.pdf could not be loaded: the program that reads it stopped working and was ended";
    using testsupport::FakeQf;
    // The count tells the two failures apart. A qf that dies on b.pdf is replaced once, so two
    // processes meet it, while one that hangs is met once and not tried again. The first two rows
    // die only the first time and note nothing, so they expect 0.
    const struct {
        const char *what;
        QByteArray body;
        QString line; // b.pdf's, or "" when it is merged
        int onB = 0;  // the qf that met b.pdf, and ended or hung on it
    } cases[] = {
        {"killed on its first source job", "[ \"$2\" = source ] && " + FakeQf::onFirst("kill -KILL $$"), ""},
        {"killed on its first build", "[ \"$2\" = serve ] && " + FakeQf::onFirst("kill -KILL $$"), ""},
        {"killed on b.pdf each time", hangsOnB(FakeQf::noted("kill -KILL $$")),
         "b.pdf could not be loaded: the program that reads it ended before it was done", 2},
        {"trickles on b.pdf", hangsOnB(FakeQf::noted(testsupport::kTricklesForEver)), stuck, 1},
        {"silent on b.pdf", hangsOnB(FakeQf::noted(testsupport::kSilentForEver)), stuck, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(out() + "/All.pdf");
        testsupport::FakeQf qf(c.body);
        // Sets the time without progress to the tests' own value for this case. The guard below
        // unsets it when the loop body ends, so no other test inherits it.
        qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
        const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
        ConversionRun run = baseRun(kMerge);
        run.jobs = {row("a.pdf", "1-2"), row("b.pdf", "1"), row("c.pdf", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QStringList lines = state.texttoadd().split('\n', Qt::SkipEmptyParts);
        const bool merged = c.line.isEmpty();
        EXPECT_EQ(qf.timesNoted(), c.onB) << state.texttoadd().toStdString();
        // One line at most, also where two processes died on the same source: the replaced attempt
        // must not be reported separately.
        EXPECT_EQ(lines.filter("could not").size(), merged ? 0 : 1) << state.texttoadd().toStdString();
        if (!merged) {
            EXPECT_TRUE(lines.contains(c.line)) << state.texttoadd().toStdString();
        }
        EXPECT_EQ(state.errorlist().contains(in() + "/b.pdf"), !merged);
        // a.pdf was read by the qf that failed and c.pdf was still waiting. Neither may be blamed
        // for b.pdf.
        EXPECT_FALSE(state.errorlist().contains(in() + "/a.pdf"));
        EXPECT_FALSE(state.errorlist().contains(in() + "/c.pdf"));
        EXPECT_TRUE(checks(out() + "/All.pdf"));
        // Two pages of a.pdf, one of b.pdf and one of c.pdf make 4; without b.pdf there are 3.
        EXPECT_EQ(info(out() + "/All.pdf", "Pages"), merged ? "4" : "3");
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{"All.pdf"});
    }
}

// Sources are read, and outputs written, in qf: a source that ends its qf
// costs the run that file only, and an output whose qf ends is reported by
// name with its inputs, leaving nothing behind.
TEST_F(PdfRunTest, AQfThatEndsOnASourceOrAnOutputCostsOnlyThatFile)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ASSERT_TRUE(docmaker::makePdf(in() + "/hostile.pdf", 1));
    ASSERT_TRUE(docmaker::makePdf(in() + "/c.pdf", 1));
    {
        // qf reads the sources before hostile.pdf, says what it read and ends.
        testsupport::FakeQf qf("[ \"$2\" = source ] || exec \"$REAL\" \"$@\"\n"
                               "input=$(cat)\n"
                               "case \"$input\" in *hostile.pdf*)\n"
                               "  printf '%s\\n' \"$input\" | sed '/hostile\\.pdf/,$d' | \"$REAL\" \"$@\" |"
                               " grep -v '^result'\n"
                               "  kill -KILL $$;;\n"
                               "esac\n"
                               "printf '%s\\n' \"$input\" | exec \"$REAL\" \"$@\"");
        ConversionRun run = baseRun(kMerge);
        run.jobs = {row("a.pdf", "1-2"), row("hostile.pdf", "1"), row("c.pdf", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString text = state.texttoadd();
        EXPECT_TRUE(text.contains(
            "hostile.pdf could not be loaded: the program that reads it ended before it was done"))
            << text.toStdString();
        EXPECT_TRUE(state.errorlist().contains(in() + "/hostile.pdf"));
        EXPECT_FALSE(state.errorlist().contains(in() + "/a.pdf"));
        EXPECT_FALSE(state.errorlist().contains(in() + "/c.pdf"));
        EXPECT_TRUE(checks(out() + "/All.pdf"));
        // Two pages from a.pdf, read before the failure, and one from c.pdf, read after it.
        EXPECT_EQ(info(out() + "/All.pdf", "Pages"), "3");
    }
    // The second half expects an empty folder, so the first half's result has to go.
    QFile::remove(out() + "/All.pdf");
    {
        // The build itself ends: merged, each input is on the error list.
        testsupport::FakeQf qf("[ \"$2\" = serve ] && kill -KILL $$");
        ConversionRun run = baseRun(kMerge);
        run.jobs = {row("a.pdf", "1-2"), row("c.pdf", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        EXPECT_TRUE(state.texttoadd().contains(
            "All.pdf could not be written: the program that writes it ended before it was done"))
            << state.texttoadd().toStdString();
        EXPECT_TRUE(state.errorlist().contains(in() + "/a.pdf"));
        EXPECT_TRUE(state.errorlist().contains(in() + "/c.pdf"));
        // Neither a partly written output nor a hidden work file may stay in the save folder, and
        // the pictures' file must be gone from the temporary folder too.
        EXPECT_TRUE(QDir(out()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir::temp().entryList({"folvane-pages-*"}, QDir::Files).isEmpty());
    }
}

// A qf that answers that it wrote an output but left it empty, cut short or
// a page short: the output is not published under any name, it gets one
// line, and the outputs around it are written as before. Merged, the one
// output is the one lied about; one PDF per file, the middle file's.
TEST_F(PdfRunTest, AnOutputQfSaysItWroteIsPublishedOnlyWhenItOpensWithItsPages)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        ASSERT_TRUE(docmaker::makePdf(in() + "/" + name, 2));
    const QString unread = " could not be written: the written file does not read back with every page";
    // The condition is shell text that decides which build is lied about. "true" takes each one,
    // and "[ $n -eq 2 ]" the second only, which is b.pdf because outputs are built in row order. A
    // failed merge puts all three inputs on the error list, a failed single output only its own.
    const struct {
        const char *mode;
        QByteArray when; // the build lied about, of the run's session
        QString line;
        QStringList written;
        QStringList failed; // on the error list
    } runs[] = {
        {kMerge, "true", "All.pdf" + unread, {}, {"a.pdf", "b.pdf", "c.pdf"}},
        {kOneFile, "[ $n -eq 2 ]", "b.pdf" + unread, {"a.pdf", "c.pdf"}, {"b.pdf"}},
    };
    for (const auto &r : runs) {
        for (const testsupport::QfLie &lie : testsupport::kQfLies) {
            SCOPED_TRACE(std::string(r.mode) + ": " + lie.what);
            // The folder is emptied and made again for each lie, so that a file from an earlier
            // round can't pass for one written now.
            testsupport::removeAll(out());
            ASSERT_TRUE(QDir().mkpath(out()));
            testsupport::FakeQf qf(testsupport::FakeQf::lyingAbout(out(), lie.body, r.when));
            ConversionRun run = baseRun(r.mode);
            run.jobs = {row("a.pdf", "1-2"), row("b.pdf", "1-2"), row("c.pdf", "1-2")};
            RunState state;
            pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
            const QStringList lines = state.texttoadd().split('\n', Qt::SkipEmptyParts);
            EXPECT_EQ(lines.filter("could not").size(), 1) << state.texttoadd().toStdString();
            EXPECT_TRUE(lines.contains(r.line)) << state.texttoadd().toStdString();
            QStringList failed;
            for (const QString &name : r.failed)
                failed << in() + "/" + name;
            // Compared as a whole list, so an input listed twice, out of row order or without
            // cause fails as well.
            EXPECT_EQ(state.errorlist().split('\n', Qt::SkipEmptyParts), failed);
            // The doubted file may not appear under its own name, under a substitute name or as a
            // hidden work file.
            EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), r.written);
            for (const QString &name : r.written) {
                EXPECT_TRUE(checks(out() + "/" + name)) << name.toStdString();
                EXPECT_EQ(info(out() + "/" + name, "Pages"), "2") << name.toStdString();
            }
            EXPECT_TRUE(QDir::temp().entryList({"folvane-pages-*"}, QDir::Files).isEmpty());
        }
    }
}

// The recompression is a file of qf's too: one that does not open with the
// pages written leaves the output as written, with its pictures as they
// were, and the run says so.
TEST_F(PdfRunTest, ARecompressionThatDoesNotOpenLeavesThePicturesAsTheyWere)
{
    // Two pictures make a merged file of two pages, so a rewrite that is a page short still holds
    // one page and has to be caught by its count.
    ASSERT_TRUE(busyPicture(300, 200).save(in() + "/one.png", "PNG"));
    ASSERT_TRUE(busyPicture(200, 300).save(in() + "/two.png", "PNG"));
    for (const testsupport::QfLie &lie : testsupport::kQfLies) {
        SCOPED_TRACE(lie.what);
        testsupport::removeAll(out());
        ASSERT_TRUE(QDir().mkpath(out()));
        // Only the recompression is lied about. The build before it is honest, so there is a good
        // file to fall back on.
        testsupport::FakeQf qf(testsupport::FakeQf::lyingAbout(out(), lie.body, "[ \"$2\" = compress ]"));
        ConversionRun run = baseRun(kMerge);
        run.options.mpdfcompressionlevel = "5";
        run.jobs = {row("one.png", "1"), row("two.png", "1")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        const QString output = out() + "/All.pdf";
        ASSERT_TRUE(checks(output)) << state.texttoadd().toStdString();
        EXPECT_EQ(info(output, "Pages"), "2");
        EXPECT_TRUE(state.texttoadd().contains(
            "All.pdf is saved with its pictures as they were: its rewrite did not read back as it should"))
            << state.texttoadd().toStdString();
        EXPECT_FALSE(tool("pdfimages", {"-list", output}).contains(" jpeg "));
        // The output was saved with all its pages, so the inputs don't count as failed. The line
        // about the pictures is the only trace.
        EXPECT_TRUE(state.errorlist().isEmpty());
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{"All.pdf"});
    }
}
