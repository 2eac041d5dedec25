/*
 * Builds a repeatable set of PDF and TIFF files for timing and works out where each lives under a
 * given folder. The path functions serve both the making and the callers, so the two agree on
 * names. Files are checked one by one, so a set that was cut short is filled in by the next call.
 * The small files come first and the very large page last, and the first failure ends the work
 * with false.
 */
#include "benchdata.h"

#include "lists/docmaker.h"

#include <QDir>
#include <QFileInfo>
#include <random>
#include <tiffio.h>

namespace benchdata
{

QString filesFolder(const QString &folder)
{
    return QDir(folder).filePath("files");
}
QString bigPdf(const QString &folder)
{
    return QDir(folder).filePath("pages200.pdf");
}
QString bigTiff(const QString &folder)
{
    return QDir(folder).filePath("page20000.tif");
}

namespace
{

// A 20000 x 20000 RGB page, LZW in strips of 64 rows, with a pattern that
// changes across the page so that decoding does real work.
bool makeBigTiff(const QString &path)
{
    constexpr uint32_t side = 20000;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w8");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // 20000 rows make 312 full strips and a last one of 32 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint8_t> row(side * 3);
    bool ok = true;
    for (uint32_t y = 0; ok && y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // Dividing by 80 keeps the values within a byte, 19999 / 80 being 249. The third
            // channel alternates between 30 and 220 in squares of 400 pixels.
            row[x * 3] = uint8_t(x / 80);
            row[x * 3 + 1] = uint8_t(y / 80);
            row[x * 3 + 2] = uint8_t(((x / 400) + (y / 400)) % 2 ? 220 : 30);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

} // namespace

bool generate(const QString &folder)
{
    const QString files = filesFolder(folder);
    if (!QDir().mkpath(files))
        return false;
    std::mt19937 random(20240531);
    std::uniform_int_distribution<int> pdfPages(1, 50), tiffPages(1, 5);
    for (int i = 0; i < 1000; ++i) {
        const QString pdf = QDir(files).filePath(QString("doc%1.pdf").arg(i, 4, 10, QChar('0')));
        // Page counts are drawn even for files that exist. With the fixed seed, file i then gets
        // the same count whichever files are missing; drawing only when needed would shift all
        // later counts.
        const int pages = pdfPages(random);
        if (!QFileInfo::exists(pdf) &&
            !docmaker::makePdf(pdf, pages, {"Title", "Subject", "a, b", "Author", "Maker"}))
            return false;
        const QString tif = QDir(files).filePath(QString("scan%1.tif").arg(i, 4, 10, QChar('0')));
        std::vector<docmaker::TiffPageSpec> specs(size_t(tiffPages(random)));
        for (auto &spec : specs) {
            spec.width = 850;
            spec.height = 1100;
            spec.bitsPerSample = 1;
            spec.samplesPerPixel = 1;
            spec.compression = COMPRESSION_CCITTFAX4;
            spec.rowsPerStrip = 1100;
        }
        if (!QFileInfo::exists(tif) && !docmaker::makeTiff(tif, specs))
            return false;
    }
    if (!QFileInfo::exists(bigPdf(folder)) && !docmaker::makePdf(bigPdf(folder), 200))
        return false;
    return generateBigTiff(folder);
}

bool generateBigTiff(const QString &folder)
{
    // The folder is made here too, since this can be called without generate.
    return QFileInfo::exists(bigTiff(folder)) || (QDir().mkpath(folder) && makeBigTiff(bigTiff(folder)));
}

} // namespace benchdata
