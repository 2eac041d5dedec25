/*
 * Checks the encoded image files from the outside. A page is encoded in memory, saved to a
 * temporary folder, and then read by exiftool for its tags and by Qt for its pixels. Later tests
 * compare the encoders' bytes for many pixel formats with those for a plain colour copy, and
 * measure how far peak memory rises on a very large page. Plain file writing and the reporting of
 * failures are covered as well.
 */
#include "convert/image/writers.h"
#include "platform/imageprobe.h"
#include "platform/publisher.h"

#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// The background stays transparent, so a pixel outside the block, such as (5, 5), shows what an
// encoder does with transparency. The block covers x 20 to 79 and y 20 to 59.
QImage page()
{
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(20, 20, 60, 40, QColor(200, 30, 30));
    return image;
}

// exiftool's tags of a file as "Name: value" lines, by tag name.
QMap<QString, QString> tags(const QString &path)
{
    // -s prints tag names instead of descriptions and -G puts the group in front, which gives keys
    // such as "[JFIF] XResolution".
    const auto result =
        testsupport::runTool(QStringLiteral("exiftool"), {QStringLiteral("-s"), QStringLiteral("-G"), path});
    // An EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
    // result. After a failure the caller goes on with whatever was parsed.
    EXPECT_TRUE(result.ok()) << result.standardError.constData();
    QMap<QString, QString> map;
    for (const QString &line : QString::fromUtf8(result.standardOutput).split(u'\n')) {
        // The first ": " ends the name, so a value may hold more of them. simplified() folds the
        // padding that exiftool puts between group and name, and a tag that comes twice keeps its
        // last value.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            map.insert(line.left(colon).simplified(), line.mid(colon + 2).trimmed());
    }
    return map;
}

// The encoded file written out for the checker.
QString saved(const QString &path, const convert::image::EncodedFile &file)
{
    // A failed encoding is recorded but does not stop the helper: the path is returned either way,
    // and the checks on the file then fail too.
    EXPECT_TRUE(file.ok()) << file.error.toStdString();
    EXPECT_TRUE(platform::writeFile(path, file.bytes).ok());
    return path;
}

} // namespace

TEST(ImageWriters, JpegIsBaselineWithItsDensityAndNoExif)
{
    QTemporaryDir dir;
    struct Row {
        bool grey;
        const char *components;
    } rows[] = {{false, "3"}, {true, "1"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.grey);
        const QString path = saved(dir.filePath(row.grey ? "grey.jpg" : "colour.jpg"),
                                   convert::image::encodeJpeg(page(), 85, row.grey, 150));
        const auto t = tags(path);
        EXPECT_EQ(t.value("[File] ColorComponents"), row.components);
        EXPECT_EQ(t.value("[File] EncodingProcess"), "Baseline DCT, Huffman coding");
        EXPECT_EQ(t.value("[JFIF] XResolution"), "150");
        EXPECT_EQ(t.value("[JFIF] ResolutionUnit"), "inches");
        // Joining the keys lets one search find a tag of the EXIF group whatever its name is.
        EXPECT_FALSE(t.keys().join(' ').contains("[EXIF]"));
        const QImage back(path);
        // JPEG is lossy, so near white is accepted here, whereas the PNG test can ask for exact
        // white.
        EXPECT_GT(back.pixelColor(5, 5).lightness(), 245); // transparency became white
    }
}

TEST(ImageWriters, PngHasEightBitsNoAlphaAndItsDensity)
{
    QTemporaryDir dir;
    struct Row {
        bool grey;
        const char *colourType;
    } rows[] = {{false, "RGB"}, {true, "Grayscale"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.grey);
        const QString path = saved(dir.filePath(row.grey ? "grey.png" : "colour.png"),
                                   convert::image::encodePng(page(), row.grey, 300));
        const auto t = tags(path);
        EXPECT_EQ(t.value("[PNG] ColorType"), row.colourType);
        EXPECT_EQ(t.value("[PNG] BitDepth"), "8");
        // PNG stores density per metre: 300 / 0.0254 is 11811.02, kept as the whole number 11811.
        EXPECT_EQ(t.value("[PNG] PixelsPerUnitX"), "11811");
        const QImage back(path);
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::white));
    }
}

TEST(ImageWriters, HeicIsReadableWithItsSize)
{
    QTemporaryDir dir;
    const QString path = saved(dir.filePath("page.heic"), convert::image::encodeHeic(page()));
    const auto t = tags(path);
    EXPECT_EQ(t.value("[File] FileType"), "HEIC");
    EXPECT_EQ(t.value("[QuickTime] ImageSpatialExtent"), "160x120");
    EXPECT_EQ(t.value("[QuickTime] GeneralProfileIDC"), "Main Still Picture");
}

TEST(ImageWriters, TextIsWrittenAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    // Leading and trailing spaces, an empty line and a letter outside ASCII would each show up
    // trimming or re-encoding. The file is read back without the Text flag, so line ends are
    // compared as stored.
    const QString text = QStringLiteral("  Zoë's page\n\nsecond  \n");
    ASSERT_TRUE(platform::writeFile(path, text.toUtf8()).ok());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.toUtf8());
}

TEST(ImageWriters, NoPictureAndNoFolderAreReportedWithAReason)
{
    // A null image must come back as an error with words in it from each encoder, not as an empty
    // file that passes for a success.
    for (const auto &file :
         {convert::image::encodeJpeg(QImage(), 80, false, 72), convert::image::encodePng(QImage(), false, 72),
          convert::image::encodeHeic(QImage())}) {
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.error.isEmpty());
    }
    QTemporaryDir dir;
    // The folder "gone" is never made, so this also fixes that writeFile does not create missing
    // folders.
    const auto written = platform::writeFile(dir.filePath("gone/out.txt"), "x");
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.message().isEmpty());
}

namespace
{

// A mostly white 1-bit page with one black block, as a large scan arrives.
QImage largeOneBitPage(int side)
{
    QImage page(side, side, QImage::Format_Mono);
    // Pixels hold an index into this table, so fill(0) makes the page white and setPixel with 1
    // makes black. At one bit each, 12000 x 12000 pixels take only about 18 MB.
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    for (int y = side / 4; y < side / 2; ++y)
        for (int x = side / 4; x < side / 2; ++x)
            page.setPixel(x, y, 1);
    return page;
}

} // namespace

// Pages are converted a band of rows at a time: every kind of page, taller
// than one band and ending in a part band, gives the bytes of its whole
// colour copy laid on white.
TEST(ImageWriters, PagesOfEveryKindWriteTheSameFilesAsTheirColourCopies)
{
    // A width of 203 is no multiple of 8, so the one-bit rows end in a partly used byte.
    QImage gradient(203, 157, QImage::Format_Grayscale8);
    // Each row starts 3 higher than the one above, so rows that were swapped, repeated or dropped
    // at a band's edge would change the output. scanLine() is asked for every row because rows are
    // padded.
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.scanLine(y)[x] = uchar((x + 3 * y) % 256);
    QImage see(203, 157, QImage::Format_ARGB32);
    see.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is converted below. The page then
        // has clear, half transparent and solid areas.
        QPainter painter(&see);
        painter.fillRect(20, 30, 120, 100, QColor(200, 30, 30, 120));
        painter.fillRect(50, 60, 140, 90, QColor(20, 30, 220));
    }
    const QImage mono = see.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const std::pair<const char *, QImage> pages[] = {
        {"grey", gradient},
        {"half transparent", see},
        {"one-bit", mono},
        {"one-bit, low bit first", mono.convertToFormat(QImage::Format_MonoLSB)},
        {"indexed", see.convertToFormat(QImage::Format_Indexed8)},
        {"colour", see.convertToFormat(QImage::Format_RGB32)},
    };
    for (const auto &[name, page] : pages) {
        const QImage colour = platform::opaqueOnWhite(page);
        for (const bool grey : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (grey ? ", grey" : ", colour"));
            const auto jpeg = convert::image::encodeJpeg(page, 85, grey, 150);
            ASSERT_TRUE(jpeg.ok()) << jpeg.error.toStdString();
            // Whole files are compared, not just pixels, so header, density and compression must
            // match as well.
            EXPECT_EQ(jpeg.bytes, convert::image::encodeJpeg(colour, 85, grey, 150).bytes);
            const auto png = convert::image::encodePng(page, grey, 150);
            ASSERT_TRUE(png.ok()) << png.error.toStdString();
            EXPECT_EQ(png.bytes, convert::image::encodePng(colour, grey, 150).bytes);
        }
    }
}

// A large 1-bit page becomes a JPEG or a PNG without a colour copy of it (576
// MB for this one, with its 8-bit form and libjpeg's whole coded page after
// it); a HEIC file, whose encoder takes the page whole, is refused with words
// that say why.
TEST(ImageWriters, ALargeOneBitPageIsWrittenWithoutAColourCopy)
{
    // Made before the measuring starts, so the page itself counts in the starting figure and not
    // in the growth.
    const QImage page = largeOneBitPage(12000);
    const struct {
        const char *name;
        std::function<convert::image::EncodedFile()> encode;
        const char *format;
    } rows[] = {
        {"colour JPEG", [&] { return convert::image::encodeJpeg(page, 80, false, 300); }, "jpeg"},
        {"grey JPEG", [&] { return convert::image::encodeJpeg(page, 80, true, 300); }, "jpeg"},
        {"colour PNG", [&] { return convert::image::encodePng(page, false, 300); }, "png"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The peak only ever rises, so without a restart for each row an earlier, higher peak
        // would hide what this encoder uses.
        ASSERT_TRUE(testsupport::restartPeakMemory());
        const qint64 before = testsupport::peakMemoryMb();
        const convert::image::EncodedFile file = row.encode();
        const qint64 grown = testsupport::peakMemoryMb() - before;
        ASSERT_TRUE(file.ok()) << file.error.toStdString();
        // Even an 8-bit grey copy would take 144 MB, so the limit catches that as well as the
        // colour copy.
        EXPECT_LT(grown, 100) << "MB";
        QBuffer buffer;
        buffer.setData(file.bytes);
        QImageReader reader(&buffer, row.format);
        EXPECT_EQ(reader.size(), QSize(12000, 12000));
        // A corner is as white and the block as black as they were (Qt reads
        // a part of a JPEG alone, but a PNG only whole).
        if (std::string(row.format) != "jpeg")
            continue;
        // The black block starts at 3000, so this cut from 2900 to 3099 straddles its corner: (10,
        // 10) is page pixel 2910, still white, and (190, 190) is 3090, inside the block.
        reader.setClipRect(QRect(2900, 2900, 200, 200));
        const QImage corner = reader.read();
        ASSERT_FALSE(corner.isNull());
        EXPECT_GT(qGray(corner.pixel(10, 10)), 240);
        EXPECT_LT(qGray(corner.pixel(190, 190)), 15);
    }
    const auto heic = convert::image::encodeHeic(largeOneBitPage(14000));
    EXPECT_FALSE(heic.ok());
    EXPECT_EQ(heic.error, QStringLiteral("the page is too large for a HEIC file (14000 x 14000 pixels)"));
}
