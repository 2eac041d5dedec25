// The automator's TIFFs through the real page encoder and multipage writer,
// read back with tiffinfo.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "lists/docmaker.h"
#include "logblocks.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"
#include "support/oddpdfs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <tiffio.h>

using namespace automator;

namespace
{

struct Converted {
    QStringList log;
    QString tiffinfo;
    bool pdfLeft = true;
};

// The options of a run from `dir`/hot into `dir`/out.
AutomatorOptions optionsIn(const QDir &dir, const QString &compression, const QString &dpi)
{
    AutomatorOptions options;
    options.adpi = dpi;
    options.atiffcompression = compression;
    options.aquality = 70;
    options.ahotfolder = dir.filePath("hot");
    options.asavein = dir.filePath("out");
    return options;
}

// Two passes of the loop with the real writer over what lies in the hot
// folder: what it logged.
QStringList convertHotFolder(const AutomatorOptions &options)
{
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    QStringList log;
    HotFolderLoop loop(
        options, applicationTiffWriter(), [&log](const QString &line) { log << line; }, stop, wakeup,
        LoopTiming{100, 10, 30000, 0, {}});
    loop.pass();
    loop.pass();
    return log;
}

Converted convertOne(const QString &compression, const QString &dpi, int pages, const docmaker::PdfMeta &meta,
                     double width = 144, double height = 72, bool rgb48 = false,
                     const std::function<void(const QString &tiff)> &inspect = {})
{
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath("hot");
    docmaker::makePdf(dir.filePath("hot/doc.pdf"), pages, meta, width, height);
    AutomatorOptions options = optionsIn(dir, compression, dpi);
    options.a48bitcolor = rgb48;
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    Converted converted;
    HotFolderLoop loop(
        options, applicationTiffWriter(), [&converted](const QString &line) { converted.log << line; }, stop,
        wakeup, LoopTiming{100, 10, 30000, 0, {}});
    loop.pass();
    loop.pass();
    converted.pdfLeft = dir.exists("hot/doc.pdf");
    if (dir.exists("out/doc.tif"))
        converted.tiffinfo =
            QString::fromUtf8(testsupport::runTool("tiffinfo", {dir.filePath("out/doc.tif")}).standardOutput);
    if (inspect && dir.exists("out/doc.tif"))
        inspect(dir.filePath("out/doc.tif"));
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

TEST(TiffOutput, FactsFromThePageReaderWriteTheSameFileAsFactsReadHere)
{
    // The loop reads the page count, title and subject through the page
    // reader; the same file written from what this process reads of the PDF
    // must be byte for byte the one the loop wrote (its moment taken over).
    const QStringList compressions{"None", "Packbits", "LZW",      "LZW Grayscale", "Deflate",
                                   "JPEG", "CCITT G4", "CCITT G3", "CCITT RLE"};
    const docmaker::PdfMeta meta{QString::fromUtf8("Plan \u2014 \u00fc\u00df \u65e5\u672c"),
                                 QString::fromUtf8("\u00d6s\u00e9 (subject)"), "", "", ""};
    for (const QString &compression : compressions) {
        SCOPED_TRACE(compression.toStdString());
        QByteArray loopBytes, hereBytes;
        const Converted c = convertOne(compression, "60", 3, meta, 300, 200, false, [&](const QString &tiff) {
            QFile written(tiff);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            loopBytes = written.readAll();
            const QString info = QString::fromUtf8(testsupport::runTool("tiffinfo", {tiff}).standardOutput);
            const QRegularExpressionMatch stamp =
                QRegularExpression("DateTime: (\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d)").match(info);
            ASSERT_TRUE(stamp.hasMatch());
            const QString pdf = QFileInfo(tiff).dir().filePath("../here.pdf");
            ASSERT_TRUE(docmaker::makePdf(pdf, 3, meta, 300, 200));
            const platform::PdfDocument document = platform::PdfDocument::open(pdf);
            TiffRequest request;
            request.dpi = 60;
            request.compression = compressionCode(compression);
            request.jpegQuality = 70;
            request.documentName = document.info().title;
            request.imageDescription = document.info().subject;
            request.software = QStringLiteral("Folvane v") + QStringLiteral(FOLVANE_VERSION);
            request.started = QDateTime::fromString(stamp.captured(1), "yyyy:MM:dd HH:mm:ss");
            request.sourcePath = pdf;
            for (int n = 0; n < document.pageCount(); ++n)
                request.pagePoints << document.pageSize(n);
            std::atomic<bool> stop{false};
            const QString here = QFileInfo(tiff).dir().filePath("../here.tif");
            ASSERT_TRUE(writeMultipageTiff(here, request, stop).ok);
            QFile made(here);
            ASSERT_TRUE(made.open(QIODevice::ReadOnly));
            hereBytes = made.readAll();
        });
        ASSERT_FALSE(c.tiffinfo.isEmpty()) << c.log.join(" | ").toStdString();
        EXPECT_TRUE(c.tiffinfo.contains(QString::fromUtf8("DocumentName: Plan \u2014")))
            << c.tiffinfo.toStdString();
        EXPECT_FALSE(loopBytes.isEmpty());
        EXPECT_TRUE(loopBytes == hereBytes);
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

namespace
{

// The rows of the TIFF's first page where the pixel of column `x` is dark,
// as [first, last] runs, read a row at a time.
QList<QPair<int, int>> darkRunsInColumn(const QString &path, int x)
{
    QList<QPair<int, int>> runs;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return runs;
    uint32_t height = 0;
    uint16_t bits = 0, samples = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::vector<uchar> row(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
            break;
        bool dark;
        if (bits == 1) {
            const bool set = row[size_t(x) >> 3] & (0x80 >> (x & 7));
            dark = photometric == PHOTOMETRIC_MINISWHITE ? set : !set;
        } else {
            dark = row[size_t(x) * samples] < 128;
        }
        if (dark && !runs.isEmpty() && runs.last().second == int(y) - 1)
            runs.last().second = int(y);
        else if (dark)
            runs.append({int(y), int(y)});
    }
    TIFFClose(tif);
    return runs;
}

} // namespace

// A Letter page at the finest resolutions is too large to be drawn whole: it
// is drawn and written in bands, whole and in place, and this process never
// holds the page's picture (the grey page alone would be 538 MB).
TEST(TiffOutput, ALetterPageAtTheFinestResolutionsConvertsInBands)
{
    const struct {
        QString compression;
        QString dpi;
        QString size;
        QString layout; // as tiffinfo names it
    } rows[] = {
        {"CCITT G4", "2400", "Image Width: 20400 Image Length: 26400", "Bits/Sample: 1"},
        {"LZW Grayscale", "1700", "Image Width: 14450 Image Length: 18700", "Bits/Sample: 8"},
        {"JPEG", "1700", "Image Width: 14450 Image Length: 18700", "Samples/Pixel: 3"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.compression.toStdString() + " at " + row.dpi.toStdString());
        const int dpi = row.dpi.toInt();
        QList<QPair<int, int>> runs;
        // The page's one square, 10 to 30 points from its lower left corner.
        const int height = int(792.0 * dpi / 72 + 0.5);
        const int column = int(20.0 * dpi / 72);
        const Converted c = convertOne(row.compression, row.dpi, 1, {}, 612, 792, false,
                                       [&](const QString &tiff) { runs = darkRunsInColumn(tiff, column); });
        EXPECT_FALSE(c.pdfLeft) << c.log.join(" | ").toStdString();
        EXPECT_EQ(c.tiffinfo.count(row.size), 1) << c.tiffinfo.toStdString();
        EXPECT_EQ(c.tiffinfo.count(row.layout), 1) << c.tiffinfo.toStdString();
        EXPECT_EQ(c.log.filter("cannot be converted").size(), 0) << c.log.join(" | ").toStdString();
        // Dark where the square is, across the bands' seams, and nowhere
        // else. A 1-bit page shows the square's colour as a dither of dark
        // dots; any other page shows it as one dark run. The renderer's dither
        // at this resolution is not the same from run to run: the square's
        // edge in one column moves by a few pixels (a tenth of a point), where
        // a band out of place would move it by hundreds.
        const bool dithered = row.layout == "Bits/Sample: 1";
        const double edge = dithered ? 8 : 2;
        ASSERT_FALSE(runs.isEmpty());
        EXPECT_NEAR(runs.front().first, height - 30.0 * dpi / 72, edge);
        EXPECT_NEAR(runs.back().second, height - 10.0 * dpi / 72, edge);
        int dark = 0;
        for (const auto &run : runs)
            dark += run.second - run.first + 1;
        const int span = runs.back().second - runs.front().first + 1;
        if (dithered)
            EXPECT_GT(dark, span / 3);
        else
            EXPECT_EQ(runs.size(), 1);
        std::cout << "peak memory of the test process: " << testsupport::peakMemoryMb() << " MB\n";
    }
}

// A page that passes 20000 pixels on a side at the resolution asked for is
// drawn in bands at that resolution, so the resolution it is tagged with is
// the one its pixels have.
TEST(TiffOutput, APageLargerThanAPictureMayBeKeepsTheResolutionItIsTaggedWith)
{
    // Legal at 1500 dpi: 12750 x 21000 pixels.
    const Converted c = convertOne("CCITT G4", "1500", 1, {}, 612, 1008);
    EXPECT_FALSE(c.pdfLeft) << c.log.join(" | ").toStdString();
    EXPECT_EQ(c.tiffinfo.count("Image Width: 12750 Image Length: 21000"), 1) << c.tiffinfo.toStdString();
    EXPECT_EQ(c.tiffinfo.count("Resolution: 1500, 1500"), 1) << c.tiffinfo.toStdString();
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
    for (int n = 0; n < document.pageCount(); ++n)
        request.pagePoints << document.pageSize(n);
    std::atomic<bool> stop{false};
    ASSERT_TRUE(writeMultipageTiff(root.filePath("pool.tif"), request, stop).ok);
    // LZW keeps every pixel: each page is the one drawn here, in its place.
    for (int n = 0; n < 24; ++n) {
        const platform::TiffPage page = platform::readTiffPage(root.filePath("pool.tif"), n, 0);
        ASSERT_FALSE(page.image.isNull()) << n;
        EXPECT_EQ(page.image, document.renderPage(n, 20).convertToFormat(QImage::Format_RGB32)) << n;
    }
}

TEST(TiffOutput, PagesAreRenderedOverTheirMediaBox)
{
    // A Letter page cut down by its crop box (on the page or inherited from the
    // page tree), turned or not: the TIFF page is the whole sheet at 150 dpi,
    // the square near its lower left corner (outside the crop box) drawn.
    struct Row {
        const char *what;
        bool onTree;
        int rotate;
        QSize size;
    };
    const Row rows[] = {
        {"cropped page", false, 0, {1275, 1650}},
        {"crop box inherited", true, 0, {1275, 1650}},
        {"cropped and turned", false, 90, {1650, 1275}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir root;
        QDir dir(root.path());
        dir.mkpath("hot");
        ASSERT_TRUE(docmaker::makePdf(root.filePath("plain.pdf"), 2));
        {
            QPDF pdf;
            pdf.processFile(QFile::encodeName(root.filePath("plain.pdf")).constData());
            const auto crop = QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(72, 118, 540, 674));
            if (row.onTree)
                pdf.getRoot().getKey("/Pages").replaceKey("/CropBox", crop);
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
                if (!row.onTree)
                    page.getObjectHandle().replaceKey("/CropBox", crop);
                if (row.rotate)
                    page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(row.rotate));
            }
            // The writer keeps the name, not a copy of it.
            const QByteArray writtenName = QFile::encodeName(dir.filePath("hot/doc.pdf"));
            QPDFWriter writer(pdf, writtenName.constData());
            writer.write();
        }
        const QStringList log = convertHotFolder(optionsIn(dir, "LZW", "150"));
        ASSERT_TRUE(dir.exists("out/doc.tif")) << log.join(" | ").toStdString();
        EXPECT_FALSE(dir.exists("hot/doc.pdf"));
        for (int n = 0; n < 2; ++n) {
            const platform::TiffPage page = platform::readTiffPage(dir.filePath("out/doc.tif"), n, 0);
            ASSERT_EQ(page.image.size(), row.size) << n;
            // The first square of the page lies at 10..30 points from the sheet's
            // lower left corner, which turning puts at the upper left.
            const QPoint square = row.rotate ? QPoint(40, 40) : QPoint(40, row.size.height() - 40);
            EXPECT_LT(page.image.pixelColor(square).lightness(), 200) << n;
        }
    }
}

TEST(TiffOutput, SeveralPdfsDroppedAtOnceAllConvertWithTheirOwnPagesAndLines)
{
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath("hot");
    struct Doc {
        QString name;
        int pages;
        double width, height;
    };
    const Doc docs[] = {{"a.pdf", 5, 144, 72},
                        {"b.pdf", 1, 72, 144},
                        {"c.pdf", 7, 100, 100},
                        {"d.pdf", 3, 200, 50},
                        {"e.pdf", 2, 144, 72}};
    for (const Doc &doc : docs)
        ASSERT_TRUE(docmaker::makePdf(dir.filePath("hot/" + doc.name), doc.pages, {doc.name, "", "", "", ""},
                                      doc.width, doc.height));
    const AutomatorOptions options = optionsIn(dir, "LZW", "72");
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    QMutex mutex;
    QStringList log;
    HotFolderLoop loop(
        options, applicationTiffWriter(),
        [&](const QString &line) {
            QMutexLocker lock(&mutex);
            log << line;
        },
        stop, wakeup, LoopTiming{100, 10, 30000, 3, {}});
    loop.pass();
    loop.pass();
    QStringList expected;
    for (const Doc &doc : docs) {
        SCOPED_TRACE(doc.name.toStdString());
        const QString tif = QString(doc.name).replace(".pdf", ".tif");
        expected << "Converting " + doc.name + " to " + tif << "Removing " + doc.name;
        const platform::TiffProbe probe = platform::probeTiff(dir.filePath("out/" + tif));
        ASSERT_TRUE(probe.ok);
        ASSERT_EQ(probe.pageCount, doc.pages);
        // LZW keeps every pixel: each page is its own document's page.
        QTemporaryDir other;
        ASSERT_TRUE(docmaker::makePdf(other.filePath("same.pdf"), doc.pages, {}, doc.width, doc.height));
        const platform::PdfDocument same = platform::PdfDocument::open(other.filePath("same.pdf"));
        for (int n = 0; n < doc.pages; ++n)
            EXPECT_EQ(platform::readTiffPage(dir.filePath("out/" + tif), n, 0).image,
                      same.renderPage(n, 72).convertToFormat(QImage::Format_RGB32))
                << n;
    }
    EXPECT_TRUE(sameBlocks(log, expected, 2)) << log.join(" | ").toStdString();
    EXPECT_TRUE(dir.entryList({"*.pdf"}, QDir::Files).isEmpty());
}

// PDFs whose page trees or boxes are odd but drawable: each becomes a TIFF
// with every page the renderer draws (as many as pdfinfo counts), at its
// media box's size, and none is parked as faulty.
TEST(TiffOutput, OddPageTreesAndBoxesConvertEveryDrawablePageAtItsMediaBoxsSize)
{
    QTemporaryDir root;
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("hot") && dir.mkpath("out") && dir.mkpath("counted"));
    const std::vector<oddpdfs::OddPdf> pdfs = oddpdfs::all();
    std::map<std::string, int> pdfinfoPages; // the hot folder takes its files away
    for (const oddpdfs::OddPdf &pdf : pdfs) {
        ASSERT_TRUE(pdfbombs::save(dir.filePath("hot/") + pdf.name, pdf.bytes));
        ASSERT_TRUE(pdfbombs::save(dir.filePath("counted/") + pdf.name, pdf.bytes));
        pdfinfoPages[pdf.name] = oddpdfs::pdfinfoPages(dir.filePath("counted/") + pdf.name);
    }
    const QStringList log = convertHotFolder(optionsIn(dir, "CCITT G4", "144"));

    EXPECT_TRUE(log.filter("faulty").isEmpty()) << log.join('\n').toStdString();
    for (const oddpdfs::OddPdf &pdf : pdfs) {
        SCOPED_TRACE(pdf.name);
        const QString tiff = dir.filePath("out/") + QString::fromLatin1(pdf.name).replace(".pdf", ".tif");
        // The media box is drawn: a crop box narrower than it does not count.
        const bool cropped = QByteArray(pdf.name) == "inverted-crop-box.pdf";
        const std::vector<QSize> media = cropped ? std::vector<QSize>{QSize(200, 100)} : pdf.pages;
        const QString sizes = oddpdfs::tiffPageSizes(tiff);
        EXPECT_EQ(sizes.toStdString(), oddpdfs::shownSizes(media, 2).toStdString());
        EXPECT_EQ(sizes.count(QLatin1String(" x ")) + pdf.unfound, pdfinfoPages[pdf.name])
            << "tiffinfo's page count";
    }
}
