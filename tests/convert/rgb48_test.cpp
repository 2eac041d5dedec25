/*
 * Checks convert::writergb48, which turns the pages of a TIFF into 16-bit, three-sample colour in
 * place. A test writes a small TIFF into its own temporary folder, converts it and reads it back
 * with libtiff through readPages, which gathers a page's tags and corner pixels into a PageFacts.
 * The cases for damaged and stopped input compare the file's bytes instead. Counting the files in
 * the folder, hidden ones too, shows whether a work file was left behind.
 */
#include "convert/rgb48.h"

#include "lists/docmaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// A field keeps its zero when the page lacks the tag, because TIFFGetField then leaves its target
// alone. The two corner vectors stay empty unless the page is 16-bit with three samples.
struct PageFacts {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, compression = 0;
    float xResolution = 0;
    QString copyright;
    std::vector<uint16_t> topLeft, bottomLeft;
};

// Gives no pages when the file cannot be opened, so a caller has to assert the page count before
// it indexes the result.
std::vector<PageFacts> readPages(const QString &path)
{
    std::vector<PageFacts> pages;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return pages;
    // TIFFOpen has already loaded the first directory, so the body runs once before
    // TIFFReadDirectory moves on.
    do {
        PageFacts p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xResolution);
        // libtiff keeps ownership of this string, so it is copied into a QString while the page is
        // still the current one.
        char *text = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COPYRIGHT, &text) == 1)
            p.copyright = QString::fromUtf8(text);
        // The row buffer below fits just this layout: width * 3 samples of two bytes each.
        if (p.bits == 16 && p.samples == 3) {
            std::vector<uint16_t> row(size_t(p.width) * 3);
            TIFFReadScanline(tif, row.data(), 0, 0);
            p.topLeft.assign(row.begin(), row.begin() + 3);
            TIFFReadScanline(tif, row.data(), p.height - 1, 0);
            p.bottomLeft.assign(row.begin(), row.begin() + 3);
        }
        pages.push_back(p);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

} // namespace

TEST(Rgb48, EveryPageBecomes16BitColourWithItsTagsAndAFittingCompression)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.tif");
    using docmaker::TiffPageSpec;
    TiffPageSpec colour; // RGB, LZW
    colour.colour = QColor(200, 100, 0);
    colour.xResolution = 300;
    colour.copyright = "Studio";
    TiffPageSpec bilevel;
    bilevel.bitsPerSample = 1;
    bilevel.samplesPerPixel = 1;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.colour = Qt::white;
    TiffPageSpec grey;
    grey.samplesPerPixel = 1;
    grey.compression = COMPRESSION_PACKBITS;
    grey.tiled = true;
    grey.height = 64;
    grey.colour = QColor(128, 128, 128);
    ASSERT_TRUE(docmaker::makeTiff(path, {colour, bilevel, grey}));

    ASSERT_TRUE(convert::writergb48(path).ok());
    const std::vector<PageFacts> pages = readPages(path);
    ASSERT_EQ(pages.size(), 3u);
    for (const PageFacts &p : pages) {
        EXPECT_EQ(p.bits, 16);
        EXPECT_EQ(p.samples, 3);
    }
    EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
    EXPECT_EQ(pages[1].compression, COMPRESSION_LZW); // G4 cannot hold it
    EXPECT_EQ(pages[2].compression, COMPRESSION_PACKBITS);
    EXPECT_EQ(pages[0].xResolution, 300.0f);
    EXPECT_EQ(pages[0].copyright, "Studio");
    // An 8-bit value v becomes v * 257, which repeats its byte in both halves: 200 is 0xC8, and
    // 200 * 257 = 51400 is 0xC8C8. In the same way 255 becomes 65535, the white of the bilevel
    // page.
    EXPECT_EQ(pages[0].topLeft, (std::vector<uint16_t>{200 * 257, 100 * 257, 0}));
    EXPECT_EQ(pages[1].topLeft, (std::vector<uint16_t>{65535, 65535, 65535}));
    EXPECT_EQ(pages[2].width, 64u);
    // No work file stays beside the output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A second reader, apart from readPages: tiffinfo prints one such line per page, so three
    // pages give a count of 3.
    const auto info = testsupport::runTool("tiffinfo", {path});
    ASSERT_TRUE(info.started);
    EXPECT_EQ(QString::fromUtf8(info.standardOutput).count("Bits/Sample: 16"), 3);
}

TEST(Rgb48, RowsKeepTheirPlaceAcrossBands)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tall.tif");
    // A page taller than one band: its top half red, its bottom half blue.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    const uint32_t width = 5, height = 150;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // 150 rows in strips of 7 make 22 strips, the last with 3 rows. The colour changes at row 75,
    // inside the strip of rows 70 to 76.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(width * 3, 0);
        for (uint32_t x = 0; x < width; ++x)
            row[x * 3 + (y < height / 2 ? 0 : 2)] = 255;
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    ASSERT_TRUE(convert::writergb48(path).ok());
    const std::vector<PageFacts> pages = readPages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].topLeft, (std::vector<uint16_t>{65535, 0, 0}));
    EXPECT_EQ(pages[0].bottomLeft, (std::vector<uint16_t>{0, 0, 65535}));
}

TEST(Rgb48, MissingAndDamagedFilesAreLeftAsTheyAre)
{
    QTemporaryDir dir;
    // A file that is not there counts as success, and the call must not create one.
    EXPECT_TRUE(convert::writergb48(dir.filePath("none.tif")).ok());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    const QString damaged = dir.filePath("bad.tif");
    ASSERT_TRUE(docmaker::writeBytes(damaged, "II*\0garbage"));
    const auto result = convert::writergb48(damaged);
    EXPECT_FALSE(result.ok());
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("II*\0garbage"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(Rgb48, AStoppedRewriteLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.tif");
    ASSERT_TRUE(docmaker::makeTiff(path, {docmaker::TiffPageSpec{}, docmaker::TiffPageSpec{}}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The flag is already set when the call begins, so the result has to be the Stopped kind and
    // not some read error.
    const std::atomic<bool> stop{true};
    const auto result = convert::writergb48(path, &stop);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), platform::ErrorKind::Stopped);
    // Opening again goes by the name, so a file put in the old one's place would be noticed too.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
