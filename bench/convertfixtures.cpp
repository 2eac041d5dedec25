/*
 * Builds a repeatable set of synthetic documents for benchmarks: multi-page and very large TIFFs,
 * JPEGs, PNGs, PDFs and JPEGs with camera tags. The generate function runs the steps in order and
 * stops at the first failure; what is already on disk stays, so a later call picks up from there.
 * Row and picture generators compute pixels from position, page or seed, and the writers above
 * them feed those rows to libtiff, Qt or qpdf. New files are written under a ".part" name and
 * renamed once complete, so existence of the final name is what marks a file as done.
 */
#include "convertfixtures.h"

#ifndef POINTERHOLDER_TRANSITION
// The qpdf headers read this macro, so it has to be set before the first of them is included; the
// guard lets a value given by the build take precedence.
#define POINTERHOLDER_TRANSITION 4
#endif

#include "platform/exiftool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <numeric>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <random>
#include <tiffio.h>
#include <vector>

namespace convertfixtures
{

// Reads the environment on each call, and the path functions below call it again. The variable
// must therefore stay the same for a whole run, or names and contents would disagree.
Counts counts()
{
    // An unset or non-numeric variable reads as 0, and the lower bound turns that into 1, the full
    // set; it also keeps the division below from dividing by zero.
    const int divisor = std::max(1, qEnvironmentVariableIntValue("FOLVANE_BENCH_DIVISOR"));
    Counts full;
    // Integer division rounds down but never to an empty set: with divisor 10, 36 pages become 3,
    // and with divisor 1000 they become 1.
    const auto part = [divisor](int n) { return std::max(1, n / divisor); };
    // Filled by position, so the order here must follow the order of the fields in Counts.
    return {part(full.tiffPages), part(full.jpegs),    part(full.pngs),
            part(full.pdfs),      part(full.pdfPages), part(full.exifFiles)};
}

QString rgbTiff(const QString &folder)
{
    // The page count is part of the name, so a short file made with a large divisor is not taken
    // for the full one: 50 pages give rgb-lzw-50.tif, 5 pages rgb-lzw-5.tif.
    return QDir(folder).filePath(QString("rgb-lzw-%1.tif").arg(counts().tiffPages));
}
QString g4Tiff(const QString &folder)
{
    return QDir(folder).filePath(QString("g4-%1.tif").arg(counts().tiffPages));
}
QString jpegFolder(const QString &folder)
{
    // This folder name carries no count. Runs with different divisors share it, so it can hold
    // more pictures than the current count asks for.
    return QDir(folder).filePath("jpeg");
}
QString pngFolder(const QString &folder)
{
    return QDir(folder).filePath("png");
}
QString pdfFolder(const QString &folder)
{
    return QDir(folder).filePath("pdf");
}
QString longPdf(const QString &folder)
{
    return QDir(folder).filePath(QString("pages-%1.pdf").arg(counts().pdfPages));
}
QString exifSources(const QString &folder)
{
    return QDir(folder).filePath("exif/sources");
}
QString exifOutputs(const QString &folder)
{
    return QDir(folder).filePath("exif/pristine");
}
QString bilevel20000(const QString &folder)
{
    // The divisor does not apply to this page or the 60000 one; their size is the point of them.
    return QDir(folder).filePath("g4-20000.tif");
}
QString bilevel60000(const QString &folder)
{
    return QDir(folder).filePath("g4-60000.tif");
}

namespace
{

// A4 is 210 x 297 mm, which at 300 dots per inch comes to about 2480 x 3508 pixels.
constexpr int kA4Width300 = 2480, kA4Height300 = 3508;

// A scanned office page: a photograph in the upper part, lines of words below,
// a slight noise everywhere a scanner leaves it. `page` moves things about so
// that no two pages are alike.
void scanRow(int y, int width, int height, int page, std::mt19937 &random, uint8_t *rgb)
{
    // Draws come from the caller's generator, pixel by pixel. The same picture results only if
    // rows are asked for from top to bottom with a generator seeded the same way.
    std::uniform_int_distribution<int> noise(-4, 4);
    // For a height of 3508 the photograph covers rows 350 to 1402, and text may start after row
    // 1463 and ends before row 3216.
    const int photoTop = height / 10, photoBottom = height * 4 / 10;
    const int lineHeight = 42, inkHeight = 24;
    const bool inPhoto = y >= photoTop && y < photoBottom;
    // Of every 42 rows the first 24 carry ink and the other 18 are the space between lines.
    const bool inInk = !inPhoto && y > photoBottom + 60 && (y % lineHeight) < inkHeight &&
                       y < height - height / 12;
    for (int x = 0; x < width; ++x) {
        int r = 255, g = 255, b = 255;
        if (inPhoto && x > width / 8 && x < width * 7 / 8) {
            r = int(128 + 90 * std::sin((x + page * 37) / 71.0) * std::cos(y / 53.0));
            g = int(120 + 80 * std::sin((x + y) / 97.0 + page));
            b = int(110 + 70 * std::cos((x - y + page * 11) / 131.0));
            // One draw is added to all three channels, so the noise changes brightness and not
            // hue.
            const int n = noise(random) * 3;
            r += n, g += n, b += n;
        } else if (inInk && x > width / 10 && x < width * 9 / 10) {
            // Words of irregular length with gaps between them.
            const int word = (x / 23 + y / lineHeight * 7 + page) % 11;
            // Cell 0 of 11 is the gap between words, and a fifth of the pixels in the other cells
            // stay white to break up the ink. On page 0 at y = 1470, x = 437 gives 19 + 245 = 264,
            // a multiple of 11, so a gap; x = 461 gives 265, which is ink, and 7637 % 5 = 2 keeps
            // the pixel dark.
            if (word != 0 && ((x * 7 + y * 3) % 5) != 0)
                r = g = b = 30;
        } else if (x % 5 == 0) {
            // Only every fifth pixel of the blank paper gets noise, from 246 to 254; the rest stay
            // at pure white.
            const int n = noise(random);
            r = g = b = 250 + n;
        }
        rgb[x * 3] = uint8_t(std::clamp(r, 0, 255));
        rgb[x * 3 + 1] = uint8_t(std::clamp(g, 0, 255));
        rgb[x * 3 + 2] = uint8_t(std::clamp(b, 0, 255));
    }
}

// A 1-bit text page, black on white, one bit a pixel (1 = black).
void textRow(int y, int width, int page, uint8_t *bits)
{
    // The buffer is reused from row to row and the loop below only sets bits, so it must be
    // cleared first. It also makes the early return leave a blank row. A width of 2480 takes 310
    // bytes.
    std::fill(bits, bits + (width + 7) / 8, 0);
    const int lineHeight = 42;
    if ((y % lineHeight) >= 24 || y < 200)
        return;
    // Letters of 25 pixels: upright stems, and a bar on top or at the foot of
    // some; every eleventh letter is a space between words.
    const int row = y % lineHeight;
    // Letters are counted across the page, and each line of text shifts the count by 7, so stems,
    // bars and spaces do not line up from one line to the next.
    for (int x = width / 10; x < width * 9 / 10; ++x) {
        const int letter = x / 25 + y / lineHeight * 7 + page;
        const int at = x % 25;
        // The last 5 of a letter's 25 pixels stay white and separate it from the next.
        if (letter % 11 == 0 || at >= 20)
            continue;
        // The left stem is in every letter, and every third letter has a right one too. At x =
        // 250, y = 210 on page 0 the letter is 10 + 35 = 45: no space, both stems, and no bar on
        // top because 45 is odd.
        const bool stem = at < 4 || (letter % 3 == 0 && at >= 16);
        const bool bar = (row < 4 && letter % 2 == 0) || (row >= 20 && letter % 5 == 1);
        if (stem || bar)
            bits[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

// Writes straight to the path it is given and leaves an incomplete file there on failure; the
// caller passes a ".part" name and renames it only on success.
bool makeRgbTiff(const QString &path, int pages)
{
    // The "8" asks libtiff for BigTIFF, whose 64-bit offsets lift the 4 GB limit of the classic
    // format.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w8");
    if (!tif)
        return false;
    bool ok = true;
    // A fixed seed repeats the same noise on each run. The generator runs on across the pages, so
    // they do not share one noise pattern.
    std::mt19937 random(20240601);
    std::vector<uint8_t> row(size_t(kA4Width300) * 3);
    for (int page = 0; ok && page < pages; ++page) {
        // TIFFWriteDirectory closes a page and starts the next with fresh tags, so all of them are
        // set again for each page and before its first scanline. TIFFSetField takes variable
        // arguments, so the casts matter: the compiler does not convert values to the type the tag
        // expects.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kA4Width300));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kA4Height300));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // scanRow delivers red, green and blue side by side, which is what contiguous planes mean.
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
        for (int y = 0; ok && y < kA4Height300; ++y) {
            scanRow(y, kA4Width300, kA4Height300, page, random, row.data());
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// Used for the A4 document and for the huge single pages. Only one packed row is held at a time,
// 7500 bytes for a width of 60000, while the whole page would take 450 MB.
bool makeG4Tiff(const QString &path, int width, int height, int pages)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w8");
    if (!tif)
        return false;
    bool ok = true;
    std::vector<uint8_t> row(size_t((width + 7) / 8));
    for (int page = 0; ok && page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Zero is white here, matching textRow, where a set bit is ink. The other photometric
        // value would turn the page into white text on black.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // An A4 page fits in one strip of 3508 rows; a page of 20000 rows gets four strips of 4096
        // and a last one of 3616.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(std::min(height, 4096)));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
        }
        for (int y = 0; ok && y < height; ++y) {
            textRow(y, width, page, row.data());
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// A photograph-like picture: smooth colour fields with fine texture and noise.
QImage photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random{uint32_t(seed)};
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = noise(random);
            const int r = int(130 + 80 * std::sin((x + seed * 13) / 180.0) + 20 * std::sin(y / 7.0)) + n;
            const int g = int(120 + 70 * std::cos((y + seed * 7) / 150.0) + 15 * std::sin(x / 5.0)) + n;
            const int b = int(100 + 60 * std::sin((x + y) / 240.0 + seed)) + n;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// A page of a scanned document as a picture (for the PNGs).
QImage scanPicture(int width, int height, int page)
{
    // scanRow writes three bytes a pixel, so the image must be RGB888 while it is filled; the
    // conversion to 32 bits comes afterwards.
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random{uint32_t(page + 1)};
    for (int y = 0; y < height; ++y)
        scanRow(y, width, height, page, random, image.scanLine(y));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Makes the numbered pictures of a set that are missing, four at a time.
bool makePictures(const QString &folder, const QString &pattern, int count,
                  const std::function<QImage(int)> &make, const char *format, int quality)
{
    if (!QDir().mkpath(folder))
        return false;
    std::vector<int> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    std::atomic<bool> ok{true};
    QThreadPool pool;
    // Limits how many pictures are in memory together: one of 4000 x 3000 at four bytes a pixel
    // takes 48 MB, so four take about 192 MB.
    pool.setMaxThreadCount(4);
    // The call returns only after the last picture is handled, which is why the lambda may capture
    // the locals by reference.
    QtConcurrent::blockingMap(&pool, numbers, [&](int n) {
        // Numbers are padded to three digits, so picture 7 is photo007.jpg and sorting by name
        // follows the number up to 999.
        const QString path = QDir(folder).filePath(pattern.arg(n, 3, 10, QChar('0')));
        // The format is passed explicitly because Qt could not tell it from a name ending in
        // ".part".
        if (!QFileInfo::exists(path) && !make(n).save(path + ".part", format, quality))
            ok = false;
        else if (QFileInfo::exists(path + ".part"))
            ok = ok && QFile::rename(path + ".part", path);
    });
    return ok;
}

// A PDF of office pages: a heading and a page of text in a standard font,
// coloured rules and a chart of filled shapes, and a photograph.
bool makeOfficePdf(const QString &path, int pages, int seed)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pagesHelper(pdf);
        // As an indirect object the font is stored once and referred to by each page; the image
        // stream below is shared in the same way.
        auto font = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        const int iw = 480, ih = 320;
        const QImage picture = photo(iw, ih, seed).convertToFormat(QImage::Format_RGB888);
        std::string pixels;
        // Rows are copied one by one because QImage pads each to a multiple of four bytes, while a
        // PDF image expects them without padding. At 480 pixels a row is 1440 bytes and has none,
        // but another width could.
        for (int y = 0; y < ih; ++y)
            pixels.append(reinterpret_cast<const char *>(picture.constScanLine(y)), size_t(iw) * 3);
        auto image = QPDFObjectHandle::newStream(&pdf, pixels);
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(iw));
        image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(ih));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        for (int n = 0; n < pages; ++n) {
            // PDF coordinates start at the bottom left and count in points, so y = 770 is near the
            // top of the 842-point page. The q and Q pair keeps the colour from leaking into what
            // follows.
            std::string content = "q 0.1 0.2 0.5 rg 50 770 495 3 re f Q\n";
            content += "BT /F1 18 Tf 50 780 Td (Quarterly report " + std::to_string(seed) + "-" +
                       std::to_string(n + 1) + ") Tj ET\n";
            // An image is drawn into the unit square, so the matrix gives its size, 300 x 200, and
            // its lower left corner, (60, 540).
            content += "q 300 0 0 200 60 540 cm /Im1 Do Q\n";
            // Colours and heights vary with the seed, and heights with the page as well. For bar
            // 2, page index 1 and seed 3 the red is 61 / 100 = 0.61 and the height 20 + 88 = 108.
            for (int bar = 0; bar < 8; ++bar)
                content += "q " + std::to_string((bar * 29 + seed) % 100 / 100.0) + " 0.4 " +
                           std::to_string((bar * 53) % 100 / 100.0) + " rg " + std::to_string(390 + bar * 20) +
                           " 560 14 " + std::to_string(20 + (bar * 37 + n * 11 + seed) % 150) + " re f Q\n";
            content += "BT /F1 10 Tf 12 TL 50 510 Td\n";
            // The quote operator moves down by the 12-point leading before it shows its string, so
            // the 38 lines run from y = 498 to y = 54 and stay above the rule at 40.
            for (int line = 0; line < 38; ++line)
                content += "(Line " + std::to_string(line + 1) +
                           " of the text: the figures of the quarter, the orders and the deliveries "
                           "against the plan.) '\n";
            content += "ET\n0.8 0 0 RG 2 w 50 40 m 545 40 l S\n";
            auto stream = QPDFObjectHandle::newStream(&pdf, content);
            auto page = QPDFObjectHandle::parse("<< /Type /Page >>");
            page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 595, 842)));
            auto resources = QPDFObjectHandle::newDictionary();
            auto fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F1", font);
            auto xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im1", image);
            resources.replaceKey("/Font", fonts);
            resources.replaceKey("/XObject", xobjects);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", stream);
            // The false argument appends the page at the end instead of putting it first.
            pagesHelper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        // The writer keeps the name, not a copy of it.
        const QByteArray writtenName = QFile::encodeName(path + ".part");
        QPDFWriter writer(pdf, writtenName.constData());
        // Replaces the generated file identifier with a fixed one, so that it does not differ from
        // one run to the next.
        writer.setStaticID(true);
        writer.write();
        // QFile::rename does not replace an existing file, so callers check first that the final
        // name is free.
        return QFile::rename(path + ".part", path);
    } catch (const std::exception &) {
        return false;
    }
}

bool makeExifSets(const QString &folder, int count, const QString &exiftoolProgram)
{
    const QString sources = exifSources(folder), outputs = exifOutputs(folder);
    if (QFileInfo::exists(QDir(sources).filePath(QString("photo%1.jpg").arg(count - 1, 3, 10, QChar('0')))))
        return true;
    // Sources and outputs of the same number show the same picture; only the JPEG quality differs,
    // 85 against 75.
    const auto small = [](int n) { return photo(1200, 900, n); };
    if (!makePictures(sources, "photo%1.jpg", count, small, "JPG", 85) ||
        !makePictures(outputs, "page%1.jpg", count, small, "JPG", 75))
        return false;
    QStringList files;
    for (const QString &name : QDir(sources).entryList({"*.jpg"}, QDir::Files, QDir::Name))
        files << QDir(sources).filePath(name);
    platform::ExifTool exiftool(exiftoolProgram);
    // One run tags all the sources. The outputs are not in the list and so stay without these
    // tags. Latitude and longitude need their reference tags because EXIF stores coordinates
    // without a sign, and -overwrite_original keeps exiftool from leaving a backup beside each
    // picture.
    return bool(exiftool.run({"-Make=Folvane Bench Camera", "-Model=Model 7", "-Software=Firmware 1.2",
                              "-DateTimeOriginal=2024:05:31 10:11:12", "-ExposureTime=1/125", "-FNumber=5.6",
                              "-ISO=200", "-FocalLength=35", "-Artist=Bench Photographer",
                              "-Copyright=Bench Rights", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
                              "-GPSLongitude=2.35", "-GPSLongitudeRef=E", "-overwrite_original"},
                             files));
}

} // namespace

bool generate(const QString &folder, const QString &exiftool)
{
    const Counts c = counts();
    if (!QDir().mkpath(folder))
        return false;
    // Flushed at once, so the current step shows during long work even when the output goes to a
    // pipe.
    const auto step = [](const char *what) { std::printf("  %s\n", what), std::fflush(stdout); };
    if (!QFileInfo::exists(rgbTiff(folder))) {
        step("RGB LZW TIFF pages");
        if (!makeRgbTiff(rgbTiff(folder) + ".part", c.tiffPages) ||
            !QFile::rename(rgbTiff(folder) + ".part", rgbTiff(folder)))
            return false;
    }
    if (!QFileInfo::exists(g4Tiff(folder))) {
        step("G4 TIFF pages");
        if (!makeG4Tiff(g4Tiff(folder) + ".part", kA4Width300, kA4Height300, c.tiffPages) ||
            !QFile::rename(g4Tiff(folder) + ".part", g4Tiff(folder)))
            return false;
    }
    step("JPEGs of 12 Mpx");
    if (!makePictures(jpegFolder(folder), "photo%1.jpg", c.jpegs, [](int n) { return photo(4000, 3000, n); },
                      "JPG", 90))
        return false;
    step("PNG pages");
    // A quality of -1 leaves the choice to Qt's default for the format. The size is A4 at 200 dots
    // per inch.
    if (!makePictures(pngFolder(folder), "page%1.png", c.pngs,
                      [](int n) { return scanPicture(1654, 2339, n); }, "PNG", -1))
        return false;
    step("PDFs");
    if (!QDir().mkpath(pdfFolder(folder)))
        return false;
    for (int n = 0; n < c.pdfs; ++n) {
        const QString path = QDir(pdfFolder(folder)).filePath(QString("doc%1.pdf").arg(n, 3, 10, QChar('0')));
        // The number serves as the seed, so each document has its own photograph, bars and
        // heading.
        if (!QFileInfo::exists(path) && !makeOfficePdf(path, 3, n))
            return false;
    }
    // Seed 999 lies beyond the numbers of the short documents, which end at 199 in the full set.
    if (!QFileInfo::exists(longPdf(folder)) && !makeOfficePdf(longPdf(folder), c.pdfPages, 999))
        return false;
    step("EXIF sources and outputs");
    if (!makeExifSets(folder, c.exifFiles, exiftool))
        return false;
    step("the 1-bit pages of 20000 and 60000 pixels");
    if (!QFileInfo::exists(bilevel20000(folder)) &&
        (!makeG4Tiff(bilevel20000(folder) + ".part", 20000, 20000, 1) ||
         !QFile::rename(bilevel20000(folder) + ".part", bilevel20000(folder))))
        return false;
    if (!QFileInfo::exists(bilevel60000(folder)) &&
        (!makeG4Tiff(bilevel60000(folder) + ".part", 60000, 60000, 1) ||
         !QFile::rename(bilevel60000(folder) + ".part", bilevel60000(folder))))
        return false;
    return true;
}

} // namespace convertfixtures
