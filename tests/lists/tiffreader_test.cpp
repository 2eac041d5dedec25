#include "docmaker.h"
#include "platform/tiffreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using docmaker::TiffPageSpec;

namespace
{

class TiffReader : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Whether every pixel is within `tolerance` of the colour.
bool allPixelsNear(const QImage &image, const QColor &colour, int tolerance = 2)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) > tolerance ||
                std::abs(qGreen(p) - colour.green()) > tolerance ||
                std::abs(qBlue(p) - colour.blue()) > tolerance)
                return false;
        }
    return true;
}

// Holds the process's address space to what it uses now plus `headroom` while
// it lives, so that a read reserving memory for a declared size fails in the
// test instead of taking the machine's memory.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_saved);
        QFile status("/proc/self/status");
        rlim_t used = 0;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    used = rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
        rlimit limited = m_saved;
        limited.rlim_cur = std::min(m_saved.rlim_max, used + headroom);
        setrlimit(RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    rlimit m_saved{};
};

} // namespace

TEST_F(TiffReader, ProbeCountsEveryImageAndReadsTheTagsOfTheFirst)
{
    TiffPageSpec first;
    first.documentName = "Ledger";
    first.description = "Scanned ledger";
    TiffPageSpec second, third;
    second.width = 30;
    second.height = 20;
    third.width = 50;
    third.height = 40;
    ASSERT_TRUE(docmaker::makeTiff(path("a.tif"), {first, second, third}));
    const auto probe = platform::probeTiff(path("a.tif"));
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.pageCount, 3);
    EXPECT_EQ(probe.pageSizes, QList<QSize>({{64, 48}, {30, 20}, {50, 40}}));
    EXPECT_FALSE(probe.tiled);
    EXPECT_EQ(probe.documentName, "Ledger");
    EXPECT_EQ(probe.imageDescription, "Scanned ledger");
}

// A tiled file of several images keeps all its pages, and each reads as itself.
TEST_F(TiffReader, TiledMultiImageFilesKeepEveryPage)
{
    std::vector<TiffPageSpec> pages(5);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i) {
        pages[size_t(i)].tiled = true;
        pages[size_t(i)].width = 40; // not a whole number of tiles
        pages[size_t(i)].height = 35;
        pages[size_t(i)].colour = colours[i];
    }
    ASSERT_TRUE(docmaker::makeTiff(path("tiled.tif"), pages));
    const auto probe = platform::probeTiff(path("tiled.tif"));
    ASSERT_TRUE(probe.ok);
    EXPECT_TRUE(probe.tiled);
    EXPECT_EQ(probe.pageCount, 5);
    for (int i = 0; i < 5; ++i) {
        const auto page = platform::readTiffPage(path("tiled.tif"), i, 0);
        ASSERT_FALSE(page.image.isNull()) << i << page.error.toStdString();
        EXPECT_EQ(page.image.size(), QSize(40, 35));
        EXPECT_TRUE(allPixelsNear(page.image, colours[i])) << "page " << i + 1;
    }
}

TEST_F(TiffReader, EachStorageKindReadsAsItsColour)
{
    const struct {
        const char *name;
        TiffPageSpec spec;
        QColor expected;
        int tolerance;
    } cases[] = {
        {"rgb8", {.colour = QColor(10, 120, 240)}, QColor(10, 120, 240), 0},
        {"rgb16", {.bitsPerSample = 16, .colour = QColor(200, 100, 50)}, QColor(200, 100, 50), 0},
        {"grey8", {.samplesPerPixel = 1, .colour = QColor(90, 90, 90)}, QColor(90, 90, 90), 0},
        {"bilevel",
         {.bitsPerSample = 1,
          .samplesPerPixel = 1,
          .compression = COMPRESSION_CCITTFAX4,
          .colour = Qt::white},
         Qt::white,
         0},
        {"rgba on white", {.samplesPerPixel = 4, .colour = QColor(0, 0, 0)}, QColor(0, 0, 0), 0},
        {"uncompressed", {.compression = COMPRESSION_NONE, .colour = Qt::magenta}, Qt::magenta, 0},
        {"rgb in planes", {.separate = true, .colour = QColor(10, 120, 240)}, QColor(10, 120, 240), 0},
        {"rgba in planes",
         {.samplesPerPixel = 4, .separate = true, .colour = QColor(200, 30, 60)},
         QColor(200, 30, 60),
         0},
        {"deflate tiled",
         {.tiled = true, .compression = COMPRESSION_ADOBE_DEFLATE, .colour = Qt::darkGreen},
         Qt::darkGreen,
         0},
        {"jpeg ycbcr",
         {.width = 64,
          .height = 64,
          .compression = COMPRESSION_JPEG,
          .rowsPerStrip = 16,
          .colour = QColor(30, 60, 200)},
         QColor(30, 60, 200),
         8},
        // CIE L*a*b* goes through libtiff's own colour reader: L 0 is black.
        {"lab",
         {.compression = COMPRESSION_NONE, .photometric = PHOTOMETRIC_CIELAB, .colour = QColor(0, 0, 0)},
         Qt::black,
         3},
    };
    for (const auto &c : cases) {
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(docmaker::makeTiff(file, {c.spec})) << c.name;
        const auto page = platform::readTiffPage(file, 0, 0);
        ASSERT_FALSE(page.image.isNull()) << c.name << ": " << page.error.toStdString();
        EXPECT_EQ(page.image.size(), QSize(c.spec.width, c.spec.height)) << c.name;
        EXPECT_TRUE(allPixelsNear(page.image, c.expected, c.tolerance)) << c.name;
    }
}

TEST_F(TiffReader, ShrinksLargePagesWhileReadingAndKeepsProportions)
{
    TiffPageSpec spec{.width = 3000, .height = 1000, .colour = QColor(0, 128, 255)};
    ASSERT_TRUE(docmaker::makeTiff(path("wide.tif"), {spec}));
    const auto page = platform::readTiffPage(path("wide.tif"), 0, 600);
    ASSERT_FALSE(page.image.isNull());
    EXPECT_EQ(page.image.size(), QSize(600, 200));
    EXPECT_TRUE(allPixelsNear(page.image, spec.colour, 0));
}

// One strip holding the whole page (36 MB decoded) is read a row at a time;
// in separate planes (36 MB each) every plane goes forward on its own.
TEST_F(TiffReader, ASingleGiantStripIsReadRowByRow)
{
    const struct {
        const char *name;
        TiffPageSpec spec;
        QSize shrunk;
    } cases[] = {
        {"onestrip",
         {.width = 4000, .height = 3000, .rowsPerStrip = 3000, .colour = Qt::darkRed},
         {500, 375}},
        {"planes",
         {.width = 6000, .height = 6000, .rowsPerStrip = 6000, .separate = true, .colour = Qt::darkRed},
         {500, 500}},
    };
    for (const auto &c : cases) {
        const QString file = path(QString(c.name) + ".tif");
        ASSERT_TRUE(docmaker::makeTiff(file, {c.spec})) << c.name;
        const auto page = platform::readTiffPage(file, 0, 500);
        ASSERT_FALSE(page.image.isNull()) << c.name << ": " << page.error.toStdString();
        EXPECT_EQ(page.image.size(), c.shrunk) << c.name;
        EXPECT_TRUE(allPixelsNear(page.image, Qt::darkRed, 0)) << c.name;
    }
}

TEST_F(TiffReader, DamagedAndMissingFilesFailWithAReason)
{
    TiffPageSpec spec;
    ASSERT_TRUE(docmaker::makeTiff(path("good.tif"), {spec}));
    QFile good(path("good.tif"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    ASSERT_TRUE(docmaker::writeBytes(path("truncated.tif"), bytes.left(bytes.size() / 2)));
    ASSERT_TRUE(docmaker::writeBytes(path("empty.tif"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("text.tif"), "this is not a picture"));
    ASSERT_TRUE(docmaker::writeBytes(path("huge.tif"), docmaker::tiffDeclaring(100000, 100000)));

    for (const char *name : {"missing.tif", "empty.tif", "text.tif", "truncated.tif", "huge.tif"}) {
        const auto page = platform::readTiffPage(path(name), 0, 5000);
        EXPECT_TRUE(page.image.isNull()) << name;
        EXPECT_FALSE(page.error.isEmpty()) << name;
    }
    for (const char *name : {"missing.tif", "empty.tif", "text.tif"}) {
        const auto probe = platform::probeTiff(path(name));
        EXPECT_FALSE(probe.ok) << name;
        EXPECT_FALSE(probe.error.isEmpty()) << name;
    }
    EXPECT_TRUE(platform::readTiffPage(path("good.tif"), 1, 0).image.isNull()) << "beyond the last page";
    EXPECT_TRUE(platform::readTiffPage(path("good.tif"), -1, 0).image.isNull());
    EXPECT_TRUE(platform::readTiffPage(path("huge.tif"), 0, 0).error.contains("too large"));
}

// A page that declares rows billions of pixels wide fails with a reason before
// anything the width of a row is reserved, even when it would be shrunk.
TEST_F(TiffReader, AGiantDeclaredRowWidthFailsWithoutReservingIt)
{
    ASSERT_TRUE(docmaker::writeBytes(path("wide.tif"), docmaker::tiffDeclaring(0x7fffffff, 1)));
    platform::TiffPage page;
    {
        const AddressSpaceLimit limit(rlim_t(1) << 30);
        page = platform::readTiffPage(path("wide.tif"), 0, 5000);
    }
    EXPECT_TRUE(page.image.isNull());
    EXPECT_FALSE(page.error.isEmpty());
}

// A pipe or a folder under a TIFF name is refused without being opened: a
// pipe would hold the reader until something wrote to it.
TEST_F(TiffReader, WhatIsNoRegularFileIsNotOpened)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.tif")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    for (const char *name : {"pipe.tif", "folder.tif"}) {
        const auto probe = platform::probeTiff(path(name));
        EXPECT_FALSE(probe.ok) << name;
        EXPECT_FALSE(probe.error.isEmpty()) << name;
        const auto page = platform::readTiffPage(path(name), 0, 0);
        EXPECT_TRUE(page.image.isNull()) << name;
        EXPECT_FALSE(page.error.isEmpty()) << name;
    }
}

// Only the samples that make the picture are read: a page declaring hundreds
// of further planes does not reserve a strip for each of them.
TEST_F(TiffReader, PlanesBeyondThePictureAreNotReserved)
{
    ASSERT_TRUE(docmaker::writeBytes(path("planes.tif"), docmaker::tiffDeclaring(4096, 4096, 200, true)));
    platform::TiffPage page;
    {
        const AddressSpaceLimit limit(rlim_t(1) << 30);
        page = platform::readTiffPage(path("planes.tif"), 0, 0);
    }
    EXPECT_TRUE(page.image.isNull());
    EXPECT_FALSE(page.error.isEmpty());
}

// Strips that name the same data are refused before any is decoded: a few
// kilobytes shared by a great many strips would keep the reader busy past
// every deadline. The same page with strips of its own reads.
TEST_F(TiffReader, StripsSharingTheirDataAreRefusedAsDamaged)
{
    for (const bool shared : {false, true}) {
        const QString name = shared ? "shared.tif" : "own.tif";
        ASSERT_TRUE(docmaker::writeBytes(path(name), docmaker::greyStrips(64, shared)));
        const auto page = platform::readTiffPage(path(name), 0, 0);
        if (shared) {
            EXPECT_TRUE(page.image.isNull());
            EXPECT_TRUE(page.error.contains("damaged")) << page.error.toStdString();
        } else {
            ASSERT_FALSE(page.image.isNull()) << page.error.toStdString();
            EXPECT_EQ(page.image.size(), QSize(16, 64));
            EXPECT_TRUE(allPixelsNear(page.image, QColor(128, 128, 128)));
        }
    }
}

// A 1-bit page larger than the limit stays 1-bit as it is shrunk (a 60000
// pixel fax page comes as 50 MB instead of 1.6 GB of colour), each pixel
// taking the value that covers most of its cell, whichever value is black.
TEST_F(TiffReader, AShrunkBilevelPageStaysBilevel)
{
    // Left half set; right half set in one column of three, as a grid of
    // thin lines that cover a third of each cell.
    const int width = 600, height = 300;
    for (const uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        const QString file = path(QString("bilevel%1.tif").arg(photometric));
        TIFF *tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
        std::vector<uint8_t> row((width + 7) / 8, 0);
        for (int x = 0; x < width; ++x)
            if (x < width / 2 || x % 3 == 0)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
        TIFFClose(tif);

        const auto page = platform::readTiffPage(file, 0, 200, true);
        ASSERT_FALSE(page.image.isNull()) << page.error.toStdString();
        EXPECT_EQ(page.image.format(), QImage::Format_Mono);
        EXPECT_EQ(page.image.size(), QSize(200, 100));
        const QRgb set = photometric == PHOTOMETRIC_MINISWHITE ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        const QRgb unset = photometric == PHOTOMETRIC_MINISWHITE ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        const QImage shown = page.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y), x < 100 ? set : unset) << photometric << " at " << x << "," << y;
    }
}
