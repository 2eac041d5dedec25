// The automator's TIFFs through the real page encoder and multipage writer,
// read back with tiffinfo.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "lists/docmaker.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace automator;

namespace
{

struct Converted {
    QStringList log;
    QString tiffinfo;
    bool pdfLeft = true;
};

Converted convertOne(const QString &compression, const QString &dpi, int pages, const docmaker::PdfMeta &meta,
                     double width = 144, double height = 72, bool rgb48 = false)
{
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath("hot");
    docmaker::makePdf(dir.filePath("hot/doc.pdf"), pages, meta, width, height);
    AutomatorOptions options;
    options.adpi = dpi;
    options.atiffcompression = compression;
    options.aquality = 70;
    options.a48bitcolor = rgb48;
    options.ahotfolder = dir.filePath("hot");
    options.asavein = dir.filePath("out");
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    Converted converted;
    HotFolderLoop loop(
        options, applicationTiffWriter(), [&converted](const QString &line) { converted.log << line; }, stop,
        wakeup, LoopTiming{100, 10, 3});
    loop.pass();
    loop.pass();
    converted.pdfLeft = dir.exists("hot/doc.pdf");
    if (dir.exists("out/doc.tif"))
        converted.tiffinfo =
            QString::fromUtf8(testsupport::runTool("tiffinfo", {dir.filePath("out/doc.tif")}).standardOutput);
    return converted;
}

} // namespace

TEST(TiffOutput, EachCompressionRowGivesItsPagesAndTags)
{
    struct Row {
        QString text;
        QString scheme; // as tiffinfo names it
        int samples;
        int bits;
        QString photometric;
        QStringList extra = {}; // further lines every page shows
    };
    const Row rows[] = {
        {"None", "None", 3, 8, "RGB color"},
        {"Packbits", "PackBits", 3, 8, "RGB color"},
        {"LZW", "LZW", 3, 8, "RGB color"},
        {"LZW Grayscale", "LZW", 1, 8, "min-is-black"},
        {"Deflate", "AdobeDeflate", 3, 8, "RGB color"},
        {"JPEG", "JPEG", 3, 8, "", {"FillOrder: lsb-to-msb", "Rows/Strip: 32\n"}},
        {"CCITT G4", "CCITT Group 4", 1, 1, ""},
        {"CCITT G3", "CCITT Group 3", 1, 1, ""},
        {"CCITT RLE", "CCITT RLE", 1, 1, ""},
    };
    for (const Row &row : rows) {
        const Converted c = convertOne(row.text, "150", 3, {"The Title", "The Subject", "", "", ""});
        const QString &info = c.tiffinfo;
        ASSERT_FALSE(info.isEmpty()) << row.text.toStdString() << c.log.join(" | ").toStdString();
        EXPECT_FALSE(c.pdfLeft) << row.text.toStdString();
        EXPECT_EQ(info.count("TIFF Directory at offset"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Image Width: 300 Image Length: 150"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Compression Scheme: " + row.scheme + "\n"), 3)
            << row.text.toStdString() << info.toStdString();
        EXPECT_EQ(info.count(QString("Samples/Pixel: %1\n").arg(row.samples)), 3) << row.text.toStdString();
        EXPECT_EQ(info.count(QString("Bits/Sample: %1\n").arg(row.bits)), 3) << row.text.toStdString();
        if (!row.photometric.isEmpty()) {
            EXPECT_EQ(info.count("Photometric Interpretation: " + row.photometric), 3)
                << row.text.toStdString();
        }
        EXPECT_EQ(info.count("Resolution: 150, 150"), 3) << row.text.toStdString();
        for (const QString &line : row.extra)
            EXPECT_EQ(info.count(line), 3) << row.text.toStdString() << " " << line.toStdString();
        EXPECT_EQ(info.count("DocumentName: The Title"), 3);
        EXPECT_EQ(info.count("ImageDescription: The Subject"), 3);
        EXPECT_EQ(info.count("Software: Folvane v" FOLVANE_VERSION), 3);
        const QRegularExpression stamp("DateTime: (\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d)");
        QStringList stamps;
        for (const auto &match : stamp.globalMatch(info))
            stamps << match.captured(1);
        ASSERT_EQ(stamps.size(), 3) << row.text.toStdString();
        EXPECT_EQ(stamps.count(stamps.first()), 3); // one moment for the whole file
    }
}

TEST(TiffOutput, FortyEightBitColourGivesEveryPageSixteenBitRgbWithItsTags)
{
    struct Row {
        QString text;
        QString scheme; // what the 16-bit pages keep or get instead
    };
    const Row rows[] = {
        {"LZW", "LZW"},  {"Packbits", "PackBits"}, {"Deflate", "AdobeDeflate"}, {"LZW Grayscale", "LZW"},
        {"JPEG", "LZW"}, {"CCITT G4", "LZW"},      {"CCITT RLE", "LZW"},
    };
    for (const Row &row : rows) {
        const Converted c =
            convertOne(row.text, "72", 3, {"The Title", "The Subject", "", "", ""}, 144, 72, true);
        const QString &info = c.tiffinfo;
        ASSERT_FALSE(info.isEmpty()) << row.text.toStdString() << c.log.join(" | ").toStdString();
        EXPECT_FALSE(c.pdfLeft) << row.text.toStdString();
        EXPECT_TRUE(c.log.filter("48").isEmpty()) << c.log.join(" | ").toStdString();
        EXPECT_EQ(info.count("TIFF Directory at offset"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Image Width: 144 Image Length: 72"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Bits/Sample: 16\n"), 3) << row.text.toStdString() << info.toStdString();
        EXPECT_EQ(info.count("Samples/Pixel: 3\n"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Photometric Interpretation: RGB color"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Compression Scheme: " + row.scheme + "\n"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Resolution: 72, 72"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("DocumentName: The Title"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("ImageDescription: The Subject"), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("Software: Folvane v" FOLVANE_VERSION), 3) << row.text.toStdString();
        EXPECT_EQ(info.count("DateTime: "), 3) << row.text.toStdString();
    }
}

TEST(TiffOutput, APdfWithoutTitleOrSubjectStillGetsSoftwareAndDateTime)
{
    const Converted c = convertOne("LZW", "72", 1, {});
    EXPECT_EQ(c.tiffinfo.count("Software: Folvane v"), 1);
    EXPECT_EQ(c.tiffinfo.count("DateTime: "), 1);
    EXPECT_EQ(c.tiffinfo.count("DocumentName"), 0);
    EXPECT_EQ(c.tiffinfo.count("ImageDescription"), 0);
    EXPECT_EQ(c.tiffinfo.count("Image Width: 144 Image Length: 72"), 1);
}

TEST(TiffOutput, APageTooLargeToRenderIsRefusedWithALineAndThePdfStays)
{
    // 200 x 200 inches at 2400 dpi: 480000 pixels a side.
    const Converted c = convertOne("LZW", "2400", 1, {}, 14400, 14400);
    EXPECT_TRUE(c.pdfLeft);
    EXPECT_TRUE(c.tiffinfo.isEmpty());
    EXPECT_EQ(c.log.filter("doc.pdf cannot be converted: page 1 is too large").size(), 1)
        << c.log.join(" | ").toStdString();
}

TEST(TiffOutput, ALongDocumentKeepsItsPageOrder)
{
    // Page n shows n squares: the pages differ, so an order mistake shows in the sizes of their strips.
    QTemporaryDir root;
    docmaker::makePdf(root.filePath("long.pdf"), 24);
    const platform::PdfDocument document = platform::PdfDocument::open(root.filePath("long.pdf"));
    TiffRequest request;
    request.dpi = 20;
    request.compression = 5;
    request.started = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    request.sourcePath = root.filePath("long.pdf");
    std::atomic<bool> stop{false};
    ASSERT_TRUE(writeMultipageTiff(document, root.filePath("pool.tif"), request, stop).ok);
    // LZW keeps every pixel: each page is the one drawn here, in its place.
    for (int n = 0; n < 24; ++n) {
        const platform::TiffPage page = platform::readTiffPage(root.filePath("pool.tif"), n, 0);
        ASSERT_FALSE(page.image.isNull()) << n;
        EXPECT_EQ(page.image, document.renderPage(n, 20).convertToFormat(QImage::Format_RGB32)) << n;
    }
}
