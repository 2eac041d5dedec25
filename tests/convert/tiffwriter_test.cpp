/*
 * Puts drawn pages through the TIFF encoder and the multipage writer and judges the files that
 * come out. A single page goes from testPage through encodeTiffPage to writeFile; tiffinfo then
 * prints its tags and the platform reader gives back its pixels, so that tags and picture are
 * checked by separate means. Multipage files are built with append, or with beginPage, appendRows
 * and endPage, and reach their target name on commit. The tests share no state: those that write
 * files do so in a temporary folder of their own. The tests that look at tags need a tiffinfo
 * program that can be run.
 */
#include "convert/tiffwriter.h"

#include "platform/tiffreader.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Black text-like bars on white with one red block: every page kind shows it.
QImage testPage(int width = 120, int height = 90)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The bar covers x 10 to 69 and y 10 to 21, the red block x 10 to 39 and y 40 to 69. The tests
    // probe fixed points such as (20, 15), (25, 55) and (100, 80), so moving a shape or making the
    // page much smaller breaks them.
    painter.fillRect(10, 10, 60, 12, Qt::black);
    painter.fillRect(10, 40, 30, 30, QColor(220, 20, 20));
    return page;
}

// A short write and the -1 of a failed one both differ from the size and give false. An empty
// array gives true, since 0 bytes were asked for and written; a caller that has not checked the
// encoder's result learns of that only when the file is read.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// With -D the tool decodes the image data as well as printing the tags, so damaged strips show up
// as messages. A warning alone fails the test, because standard error must be empty. The checks
// are EXPECT, since ASSERT cannot be used in a function that returns a value.
QString tiffinfo(const QString &path)
{
    const auto result = testsupport::runTool(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path});
    EXPECT_TRUE(result.ok()) << result.standardError.constData();
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.constData();
    return QString::fromUtf8(result.standardOutput);
}

// The two strings must be spelled exactly as tiffinfo prints them, as they are searched for in its
// output.
struct CompressionRow {
    int code;
    const char *scheme;
    const char *photometric;
    int bitsPerSample;
    int samplesPerPixel;
};

} // namespace

TEST(TiffWriter, EveryCompressionWritesItsSchemeAndPageKindAndTheDescriptiveTags)
{
    // The rows cover three page kinds: colour with 3 samples of 8 bits, bilevel with 1 sample of 1
    // bit, and grey with 1 sample of 8 bits. Codes 5 and 55 both come out as LZW in the file and
    // differ in the page kind.
    const CompressionRow rows[] = {
        {1, "None", "RGB color", 8, 3},
        {2, "CCITT RLE", "min-is-white", 1, 1},
        {3, "CCITT Group 3", "min-is-white", 1, 1},
        {4, "CCITT Group 4", "min-is-white", 1, 1},
        {5, "LZW", "RGB color", 8, 3},
        {7, "JPEG", "RGB color", 8, 3},
        {8, "AdobeDeflate", "RGB color", 8, 3},
        {32773, "PackBits", "RGB color", 8, 3},
        {55, "LZW", "min-is-black", 8, 1},
    };
    QTemporaryDir dir;
    for (const CompressionRow &row : rows) {
        SCOPED_TRACE(row.code);
        convert::TiffPageOptions options;
        options.compression = row.code;
        options.resolution = 150;
        options.jpegQuality = 60;
        // Month, day, hour, minute and second are all single digits, so a missing leading zero
        // would show in the DateTime tag.
        options.dateTime = QDateTime(QDate(2024, 2, 3), QTime(9, 5, 7));
        const auto page = convert::encodeTiffPage(testPage(), options);
        ASSERT_TRUE(page.ok()) << page.error.toStdString();
        const QString path = dir.filePath(QStringLiteral("page%1.tif").arg(row.code));
        ASSERT_TRUE(writeFile(path, page.bytes));

        const QString info = tiffinfo(path);
        EXPECT_TRUE(info.contains(QStringLiteral("Compression Scheme: %1\n").arg(row.scheme)))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Photometric Interpretation: %1\n").arg(row.photometric)))
            << info.toStdString();
        // The line end in the pattern matters: without it, an expected value of 1 would also match
        // 16.
        EXPECT_TRUE(info.contains(QStringLiteral("Bits/Sample: %1\n").arg(row.bitsPerSample)));
        EXPECT_TRUE(info.contains(QStringLiteral("Samples/Pixel: %1\n").arg(row.samplesPerPixel)));
        EXPECT_TRUE(info.contains(QStringLiteral("Resolution: 150, 150 pixels/inch")));
        EXPECT_TRUE(info.contains(QStringLiteral("DateTime: 2024:02:03 09:05:07\n")));
        EXPECT_TRUE(info.contains(QStringLiteral("Software: Folvane v" FOLVANE_VERSION "\n")));
        // Neither text was set in the options, so the tags must be absent altogether, not present
        // and empty.
        EXPECT_FALSE(info.contains(QStringLiteral("Copyright")));
        EXPECT_FALSE(info.contains(QStringLiteral("ImageDescription")));
        if (row.code == 7) {
            // With 32 rows to a strip, the 90-row page falls into strips of 32, 32 and 26 rows, so
            // the short last strip is covered too.
            EXPECT_TRUE(info.contains(QStringLiteral("Rows/Strip: 32\n")));
            EXPECT_TRUE(info.contains(QStringLiteral("FillOrder: lsb-to-msb\n")));
            EXPECT_TRUE(info.contains(QStringLiteral("Planar Configuration: single image plane\n")));
        }

        // Read back: the red block keeps its colour on colour pages, turns
        // black on bilevel pages (grey below the threshold) and grey on grey ones.
        const auto back = platform::readTiffPage(path, 0, 0);
        ASSERT_FALSE(back.image.isNull()) << back.error.toStdString();
        ASSERT_EQ(back.image.size(), QSize(120, 90));
        const QColor block = back.image.pixelColor(25, 55);
        const QColor paper = back.image.pixelColor(100, 80);
        // The limit stays below 255 because JPEG does not bring white back exactly.
        EXPECT_GT(paper.lightness(), 240);
        // The block is drawn with red 220 and green 20, a difference of 200; asking for more than
        // 120 leaves room for JPEG loss at quality 60. By qGray the same colour is (220*11 + 20*16
        // + 20*5) / 32 = 88, on the dark side of the middle, hence black on bilevel pages.
        if (row.samplesPerPixel == 3)
            EXPECT_GT(block.red() - block.green(), 120);
        else if (row.bitsPerSample == 1)
            EXPECT_EQ(block, QColor(Qt::black));
        else
            EXPECT_EQ(block.red(), block.green());
    }
}

TEST(TiffWriter, OptionalTagsAreWrittenOnlyWhenGiven)
{
    convert::TiffPageOptions options;
    options.copyright = QStringLiteral("(c) Brindle");
    options.documentName = QStringLiteral("report.pdf");
    options.imageDescription = QStringLiteral("Page 2");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.tif"));
    ASSERT_TRUE(writeFile(path, convert::encodeTiffPage(testPage(), options).bytes));
    const QString info = tiffinfo(path);
    EXPECT_TRUE(info.contains(QStringLiteral("Copyright: (c) Brindle\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("DocumentName: report.pdf\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("ImageDescription: Page 2\n")));
}

TEST(TiffWriter, TransparentPartsBecomeWhiteAndNoPictureIsRefused)
{
    QImage clear(20, 20, QImage::Format_ARGB32);
    // Transparent pixels hold 0 in their colour channels too, so an encoder that merely dropped
    // the alpha would write black. White can come only from laying the picture on white.
    clear.fill(Qt::transparent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clear.tif"));
    ASSERT_TRUE(writeFile(path, convert::encodeTiffPage(clear, {}).bytes));
    EXPECT_EQ(platform::readTiffPage(path, 0, 0).image.pixelColor(5, 5), QColor(Qt::white));

    const auto none = convert::encodeTiffPage(QImage(), {});
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(none.error.isEmpty());
}

// A page that arrives grey or 1-bit is written from its own rows; the bytes are
// those of the same page written from colour, whatever its colour table says
// (reversed, or two greys either side of where black and white part).
TEST(TiffWriter, GreyAndOneBitPagesWriteTheSameBytesAsTheirColourCopies)
{
    // 203 is 25 * 8 + 3, so a 1-bit row ends in a partly used byte, which is where packing
    // mistakes show.
    const QImage bars = testPage(203, 57);
    // x + 3 * y runs from 0 to 202 + 168 = 370, so the page holds all 256 greys and wraps round
    // once.
    QImage gradient(203, 57, QImage::Format_Grayscale8);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.scanLine(y)[x] = uchar((x + 3 * y) % 256);
    const QImage mono = bars.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    QImage reversed = mono;
    // Changing the table leaves the bits as they are, so this copy and the next two have the same
    // rows as mono but stand for other colours. Code that wrote the bits without looking at the
    // table would fail on them.
    reversed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QImage nearEdge = mono;
    nearEdge.setColorTable({qRgb(127, 127, 127), qRgb(128, 128, 128)});
    QImage tinted = mono;
    // By qGray these two are 207 and 68, one light and one dark, so they part into white and black
    // on bilevel pages while colour pages must keep the tints.
    tinted.setColorTable({qRgb(250, 240, 10), qRgb(20, 60, 200)});
    // Rows whose bits past the page's width (203: five in the last byte) are set.
    QImage padded = mono;
    // The byte index is 203 / 8 = 25, and 0xff >> 3 is 0x1f, the low five bits. Format_Mono puts
    // the leftmost pixel in the high bit, so the three real pixels stay untouched. The first
    // scanLine call detaches the copy, which leaves mono unchanged.
    for (int y = 0; y < padded.height(); ++y)
        padded.scanLine(y)[203 / 8] |= uchar(0xff >> (203 % 8));
    const std::pair<const char *, QImage> pages[] = {
        {"grey", gradient},
        {"one-bit", mono},
        {"one-bit, low bit first", mono.convertToFormat(QImage::Format_MonoLSB)},
        {"reversed table", reversed},
        {"greys about the edge", nearEdge},
        {"coloured table", tinted},
        {"bits set past the width", padded},
    };
    for (const auto &[name, page] : pages) {
        // The conversion resolves the colour table and ignores the padding bits, so this copy
        // holds just what the page looks like.
        const QImage colour = page.convertToFormat(QImage::Format_RGB32);
        // Codes 4, 3 and 2 give bilevel pages, 55 a grey one, and 32773, 5 and 7 colour ones, so
        // every source is written as all three kinds.
        for (const int code : {4, 3, 2, 32773, 55, 5, 7}) {
            SCOPED_TRACE(testing::Message() << name << ", compression " << code);
            convert::TiffPageOptions options;
            options.compression = code;
            // One date for both: "now" can pass a second between the two.
            options.dateTime = QDateTime(QDate(2024, 2, 3), QTime(9, 5, 7));
            const convert::EncodedTiffPage direct = convert::encodeTiffPage(page, options);
            const convert::EncodedTiffPage viaColour = convert::encodeTiffPage(colour, options);
            ASSERT_TRUE(direct.ok()) << direct.error.toStdString();
            EXPECT_EQ(direct.bytes, viaColour.bytes);
        }
    }
}

// A large 1-bit page written as a colour page (LZW, JPEG) is laid on white
// and turned into colour a band at a time: a whole colour copy would be 576
// MB. The page is whole, in colour, black where it was black.
TEST(TiffWriter, ALargeOneBitPageBecomesAColourPageWithoutAColourCopy)
{
    constexpr int side = 12000;
    QImage page(side, side, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Index 0 is white in the table set above, so this clears the page to paper; index 1, used
    // below, is black.
    page.fill(0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            page.setPixel(side - 100 + x, side - 100 + y, 1);
    QTemporaryDir dir;
    for (const int code : {5, 7}) {
        SCOPED_TRACE(code);
        convert::TiffPageOptions options;
        options.compression = code;
        // The peak is restarted for each code before the baseline is read; otherwise the high mark
        // of the LZW pass could hide what the JPEG pass takes.
        ASSERT_TRUE(testsupport::restartPeakMemory());
        const qint64 before = testsupport::peakMemoryMb();
        const convert::EncodedTiffPage encoded = convert::encodeTiffPage(page, options);
        // The source page, 1500 bytes * 12000 rows = 18 MB, exists before the baseline and does
        // not count. The limit leaves room for the encoded bytes and working bands, but not for a
        // whole page in colour.
        EXPECT_LT(testsupport::peakMemoryMb() - before, 100) << "MB";
        const QString path = dir.filePath(QStringLiteral("large-%1.tif").arg(code));
        ASSERT_TRUE(writeFile(path, encoded.bytes)) << encoded.error.toStdString();
        const QString info = tiffinfo(path);
        EXPECT_TRUE(info.contains(QStringLiteral("Image Width: 12000 Image Length: 12000")))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Samples/Pixel: 3"))) << info.toStdString();
    }
}

TEST(TiffWriter, DateTimeHasTheTiffForm)
{
    EXPECT_EQ(convert::tiffDateTime(QDateTime(QDate(2024, 2, 3), QTime(9, 5, 7))),
              QStringLiteral("2024:02:03 09:05:07"));
    EXPECT_EQ(convert::tiffDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("1999:12:31 23:59:59"));
}

TEST(MultipageTiffWriter, PagesOfMixedKindsGoInAppendOrderAndTheFileAppearsOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("merged.tif"));
    // Page sizes tell the pages apart; the codes mix every strip layout.
    const int codes[] = {5, 4, 7, 55, 3, 1};
    {
        // The inner scope ends the writer's life before the folder is listed, so the listing also
        // shows whether its destructor left something there.
        convert::MultipageTiffWriter writer(target);
        for (int i = 0; i < 6; ++i) {
            convert::TiffPageOptions options;
            options.compression = codes[i];
            options.copyright = QStringLiteral("page %1").arg(i + 1);
            ASSERT_TRUE(writer.append(convert::encodeTiffPage(testPage(100 + i, 80), options)))
                << writer.error().toStdString();
        }
        EXPECT_FALSE(QFile::exists(target));
        ASSERT_TRUE(writer.close()) << writer.error().toStdString();
        // After close the finished file can be found under its temporary path, while the target
        // appears only with commit.
        EXPECT_TRUE(QFile::exists(writer.temporaryPath()));
        EXPECT_TRUE(writer.temporaryPath().endsWith(QStringLiteral(".tif")));
        ASSERT_TRUE(writer.commit()) << writer.error().toStdString();
    }
    // Hidden files are listed as well, so a leftover whose name starts with a dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"merged.tif"});

    const QString info = tiffinfo(target);
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory at offset")), 6);
    EXPECT_EQ(platform::probeTiff(target).pageCount, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto page = platform::readTiffPage(target, i, 0);
        ASSERT_FALSE(page.image.isNull()) << page.error.toStdString();
        // Widths run from 100 to 105 in append order, so a swapped or repeated page gives the
        // wrong width.
        EXPECT_EQ(page.image.width(), 100 + i);
        EXPECT_EQ(page.image.pixelColor(20, 15), QColor(Qt::black));
        EXPECT_TRUE(info.contains(QStringLiteral("Copyright: page %1\n").arg(i + 1)));
    }
}

TEST(MultipageTiffWriter, AWriterDroppedBeforeCommitLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("gone.tif"));
    {
        convert::MultipageTiffWriter writer(target);
        ASSERT_TRUE(writer.append(convert::encodeTiffPage(testPage(), {})));
        ASSERT_TRUE(writer.close());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A writer without pages must refuse both close and commit, and a default-made page, which
    // holds no encoded bytes, must not count as one.
    convert::MultipageTiffWriter empty(target);
    EXPECT_FALSE(empty.close());
    EXPECT_FALSE(empty.commit());
    EXPECT_FALSE(empty.append(convert::EncodedTiffPage{}));
    EXPECT_FALSE(QFile::exists(target));
}

// The pages are written in the temporary folder; the missing folder is met
// when the file is put in place, and nothing is left of it anywhere.
TEST(MultipageTiffWriter, AMissingFolderIsAFailureWithAReason)
{
    QTemporaryDir dir;
    // Taken after the test's own folder is made and before the writer exists, so the later
    // comparison shows what the writer leaves. Directories are not listed.
    const QStringList before = QDir::temp().entryList(QDir::Files | QDir::Hidden);
    {
        convert::MultipageTiffWriter writer(dir.filePath(QStringLiteral("no/such/folder/out.tif")));
        // The results of append and close are not looked at, since the failure and its reason are
        // expected from commit.
        writer.append(convert::encodeTiffPage(testPage(), {}));
        writer.close();
        EXPECT_FALSE(writer.commit());
        EXPECT_EQ(writer.error(), "its folder does not exist");
    }
    // The writer must not create the missing folders on its own, not even the first of them.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no"))));
    EXPECT_EQ(QDir::temp().entryList(QDir::Files | QDir::Hidden), before);
}

// A page written in bands reads back as the same page appended whole, in every
// kind and strip layout, with bands that do not meet the strips' edges; a
// band that does not fit, or a page left short, is refused.
TEST(MultipageTiffWriter, APageWrittenInBandsEqualsThePageAppendedWhole)
{
    QTemporaryDir dir;
    const QImage page = testPage(130, 211);
    const int codes[] = {5, 4, 7, 55, 3, 2, 1, 8, 32773};
    const QString whole = dir.filePath(QStringLiteral("whole.tif"));
    const QString banded = dir.filePath(QStringLiteral("banded.tif"));
    {
        convert::MultipageTiffWriter wholeWriter(whole);
        convert::MultipageTiffWriter bandWriter(banded);
        for (const int code : codes) {
            SCOPED_TRACE(code);
            convert::TiffPageOptions options;
            options.compression = code;
            ASSERT_TRUE(wholeWriter.append(convert::encodeTiffPage(page, options)));
            ASSERT_TRUE(bandWriter.beginPage(page.size(), options)) << bandWriter.error().toStdString();
            // 211 rows make five bands of 37 and a last one of 26. The band edges at 37, 74, 111,
            // 148 and 185 all miss the multiples of 32 where JPEG strips end, so strips have to be
            // filled from two bands.
            for (int top = 0; top < page.height(); top += 37)
                ASSERT_TRUE(
                    bandWriter.appendRows(page.copy(0, top, page.width(), std::min(37, page.height() - top))))
                    << bandWriter.error().toStdString();
            ASSERT_TRUE(bandWriter.endPage()) << bandWriter.error().toStdString();
        }
        // Here commit is called without close, so it has to finish the file by itself.
        ASSERT_TRUE(wholeWriter.commit());
        ASSERT_TRUE(bandWriter.commit());
    }
    EXPECT_EQ(tiffinfo(banded).count(QStringLiteral("TIFF Directory at offset")), int(std::size(codes)));
    for (int i = 0; i < int(std::size(codes)); ++i) {
        SCOPED_TRACE(codes[i]);
        const auto fromWhole = platform::readTiffPage(whole, i, 0);
        const auto fromBands = platform::readTiffPage(banded, i, 0);
        ASSERT_FALSE(fromBands.image.isNull()) << fromBands.error.toStdString();
        // The decoded pictures are compared, not the file bytes. For JPEG they agree only if the
        // banded page was coded from the same strips as the whole one.
        EXPECT_EQ(fromBands.image, fromWhole.image);
    }

    convert::MultipageTiffWriter writer(dir.filePath(QStringLiteral("refused.tif")));
    EXPECT_FALSE(writer.appendRows(page)); // no page begun
    ASSERT_TRUE(writer.beginPage(page.size(), {}));
    EXPECT_FALSE(writer.appendRows(page.copy(0, 0, 100, 10)));            // narrower than the page
    EXPECT_FALSE(writer.append(convert::encodeTiffPage(testPage(), {}))); // a page in between
    // Two calls have been refused since beginPage, yet these 200 rows must be taken: a refusal
    // leaves the page open and its row count unchanged.
    ASSERT_TRUE(writer.appendRows(page.copy(0, 0, page.width(), 200)));
    // 200 + 20 is 220, more than the 211 rows announced. The band is refused whole, which is why
    // the page is still 11 rows short below.
    EXPECT_FALSE(writer.appendRows(page.copy(0, 0, page.width(), 20))); // past the page's end
    EXPECT_FALSE(writer.endPage());                                     // 11 rows short
    // A page begun but not completed keeps the file from being closed as if it were whole.
    EXPECT_FALSE(writer.close());
}
