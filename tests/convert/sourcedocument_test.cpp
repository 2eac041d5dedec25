#include "convert/sourcedocument.h"

#include "lists/docmaker.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/jpegreader.h"
#include "platform/pdfdocument.h"
#include "support/jpegmaker.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <thread>

using convert::SourceDocument;
using convert::SourceKind;
using convert::SourcePage;
using platform::ErrorKind;

// Each case names only the fields that differ from the defaults below.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace
{

// A CMYK JPEG with the Adobe marker, as libjpeg writes it: stored values in
// the inverted convention (255 means no ink).
bool makeAdobeCmykJpeg(const QString &path, int width, int height, const uint8_t stored[4])
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // an error. The standard handler ends the process on a fatal one, so no return code is checked
    // below.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // The defaults follow from in_color_space, so that is set first; for CMYK input they keep four
    // components and turn the Adobe marker on.
    jpeg_set_defaults(&cinfo);
    // Full quality keeps the flat colour close to the stored values, which the pixel check depends
    // on.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x)
        std::memcpy(&row[size_t(x) * 4], stored, 4);
    // jpeg_write_scanlines moves next_scanline on, and the same row is written for each line of
    // the picture.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg flushes its output in jpeg_finish_compress but leaves the closing of the file to the
    // caller.
    std::fclose(file);
    return true;
}

// Saves a picture of one flat colour. With dpi 0 the image keeps whatever density QImage starts
// with, and kind decides what the file holds, for example a grey JPEG from Format_Grayscale8. The
// 95 passed to save is the quality for formats that have one.
bool makePicture(const QString &path, int width, int height, const QColor &colour, const char *format,
                 int dpi = 0, QImage::Format kind = QImage::Format_RGB32)
{
    QImage image(width, height, kind);
    image.fill(colour);
    if (dpi > 0) {
        // QImage counts dots per metre, and an inch is 0.0254 m: 300 / 0.0254 is rounded to 11811.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    return image.save(path, format, 95);
}

// Edits the tags of a file in place. Without -overwrite_original exiftool would leave a backup
// copy in the test folder. The result is part of a case's make, so a run that fails stops the test
// there instead of giving a puzzling mismatch later.
bool exiftool(const QStringList &arguments)
{
    const auto r = testsupport::runTool("exiftool", QStringList{"-overwrite_original", "-q"} + arguments);
    return r.ok();
}

// One row of the big table: how to make a file, how to ask for a page of it, and what must come
// back. Because the rows name only what differs, a default here is also an expectation: a case
// that says nothing of colour expects ispdfcolor to be false.
struct LoadCase {
    const char *name;
    QString file; // the name in the test folder
    std::function<bool(const QString &path)> make;
    QString password;
    // Pages are counted from 1.
    int page = 1;
    // Expected. An error kind means the open or the page fails with it, with
    // the file's name in its message, and nothing below is checked.
    std::optional<ErrorKind> error;
    QSize size;
    int dpi = 0;
    bool colour = false;
    bool toosmall = false;
    QString copyright = " ";
    QImage::Format format = QImage::Format_RGB32;
    // qRgb sets the alpha byte to 255, so even black, qRgb(0, 0, 0), is not 0 and does get
    // checked.
    QRgb pixel = 0; // checked at (0, 0) when not 0
};

} // namespace

TEST(SourceDocument, KindsAreChosenByTheEndOfTheNameInAnyCase)
{
    // Only the last ending counts, and it needs its dot: "a.PDF.txt" and a bare "pdf" are both
    // unknown.
    const std::pair<const char *, SourceKind> cases[] = {
        {"a.jpg", SourceKind::Jpeg},  {"a.JPEG", SourceKind::Jpeg},   {"a.Jpe", SourceKind::Jpeg},
        {"a.jFIF", SourceKind::Jpeg}, {"a.TIF", SourceKind::Tiff},    {"a.tiff", SourceKind::Tiff},
        {"a.PnG", SourceKind::Png},   {"a.pdf", SourceKind::Pdf},     {"a.PDF.txt", SourceKind::Unknown},
        {"pdf", SourceKind::Unknown}, {"a.bmp", SourceKind::Unknown},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(convert::sourceKind(name), kind) << name;
}

TEST(SourceDocument, PagesOfEveryKindCarryTheirFacts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In stored order C, M, Y, K: 255 is no ink and 0 is full ink, so only magenta is printed and
    // the page must show red 255, green 0, blue 255. Read without the inversion, the colour would
    // be quite different.
    const uint8_t magentaStored[4] = {255, 0, 255, 255};
    using docmaker::TiffPageSpec;
    // Some rows rest on values given nowhere else in them. The PNG rows ask for no density and
    // expect 150. The 30000 × 3 PNG comes back as 20000 × 2, both sides scaled by two thirds. The
    // row for the missing file has a make that creates nothing and still reports success.
    const LoadCase cases[] = {
        {.name = "colour JPEG with its JFIF density",
         .file = "a.jpg",
         .make = [](const QString &p) { return makePicture(p, 40, 30, QColor(200, 10, 10), "JPEG", 300); },
         .size = QSize(40, 30),
         .dpi = 300,
         .colour = true},
        {.name = ".JPE loads as JPEG",
         .file = "b.JPE",
         .make = [](const QString &p) { return makePicture(p, 8, 8, Qt::red, "JPEG", 96); },
         .size = QSize(8, 8),
         .dpi = 96,
         .colour = true},
        {.name = "grey JPEG stays grey",
         .file = "g.jfif",
         .make =
             [](const QString &p) {
                 // No density is asked for, so the 96 expected below is the one QImage writes of
                 // its own accord.
                 return makePicture(p, 8, 8, Qt::gray, "JPEG", 0, QImage::Format_Grayscale8);
             },
         .size = QSize(8, 8),
         .dpi = 96,
         .format = QImage::Format_Grayscale8},
        {.name = "EXIF resolution wins over JFIF, copyright from EXIF",
         .file = "e.jpeg",
         .make =
             [](const QString &p) {
                 // The file states both densities, 96 in its JFIF header and 240 in EXIF, so the
                 // result shows which one was used.
                 return makePicture(p, 8, 8, Qt::blue, "JPEG", 96) &&
                        exiftool({"-EXIF:XResolution=240", "-EXIF:ResolutionUnit=inches",
                                  "-EXIF:Copyright=Pat Doe", p});
             },
         .size = QSize(8, 8),
         .dpi = 240,
         .colour = true,
         .copyright = "Pat Doe"},
        {.name = "JFIF without a unit is no resolution",
         .file = "n.jpg",
         .make =
             [](const QString &p) {
                 // Without a unit the two numbers give only the shape of a pixel, so the 3 must
                 // not be taken for a resolution and the page falls back to 72.
                 return makePicture(p, 8, 8, Qt::blue, "JPEG", 96) &&
                        exiftool(
                            {"-JFIF:ResolutionUnit=None", "-JFIF:XResolution=3", "-JFIF:YResolution=3", p});
             },
         .size = QSize(8, 8),
         .dpi = 72,
         .colour = true},
        {.name = "JFIF dots per centimetre",
         .file = "c.jpg",
         .make =
             [](const QString &p) {
                 // 100 dots per centimetre times 2.54 is 254 dots per inch.
                 return makePicture(p, 8, 8, Qt::blue, "JPEG", 96) &&
                        exiftool(
                            {"-JFIF:ResolutionUnit=cm", "-JFIF:XResolution=100", "-JFIF:YResolution=100", p});
             },
         .size = QSize(8, 8),
         .dpi = 254,
         .colour = true},
        {.name = "Adobe CMYK JPEG is read inverted",
         .file = "k.jpg",
         .make = [&](const QString &p) { return makeAdobeCmykJpeg(p, 8, 8, magentaStored); },
         .size = QSize(8, 8),
         .dpi = 72,
         .colour = true,
         .pixel = qRgb(255, 0, 255)},
        {.name = "text file named .jpg",
         .file = "t.jpg",
         .make = [](const QString &p) { return docmaker::writeBytes(p, "hello\n"); },
         .error = ErrorKind::Damaged},
        {.name = "JPEG with almost none of its data",
         .file = "tr.jpg",
         .make =
             [](const QString &p) {
                 // The headers stay whole, so the size is known, but only four bytes follow the
                 // start of the scan data. That is too little for a page, unlike the next case.
                 const QByteArray jpeg = jpegmaker::encode(jpegmaker::photo(64, 64));
                 return docmaker::writeBytes(p, jpeg.left(jpegmaker::firstScanData(jpeg) + 4));
             },
         .error = ErrorKind::Damaged},
        {.name = "JPEG missing its last bytes keeps what it has",
         .file = "end.jpg",
         .make =
             [](const QString &p) {
                 // The last 40 bytes belong to the bottom of this tall picture, so the pixel at
                 // (0, 0) is decoded before the data runs out. Pure red comes back as 254 because
                 // JPEG stores it as luma and chroma with rounding.
                 QImage red(64, 640, QImage::Format_RGB888);
                 red.fill(Qt::red);
                 const QByteArray jpeg = jpegmaker::encode(red);
                 return docmaker::writeBytes(p, jpeg.left(jpeg.size() - 40));
             },
         .size = QSize(64, 640),
         .dpi = 72,
         .colour = true,
         .pixel = qRgb(254, 0, 0)},
        {.name = "PNG transparency goes over white",
         .file = "a.png",
         .make =
             [](const QString &p) {
                 // The pixels are black with no opacity at all: dropping the alpha would give
                 // black, and only blending over white gives the expected white. The page then
                 // does not count as colour.
                 return makePicture(p, 6, 5, QColor(0, 0, 0, 0), "PNG", 0, QImage::Format_ARGB32);
             },
         .size = QSize(6, 5),
         .dpi = 150,
         .pixel = qRgb(255, 255, 255)},
        {.name = "colour PNG",
         .file = "c.PNG",
         .make = [](const QString &p) { return makePicture(p, 3, 3, Qt::green, "PNG"); },
         .size = QSize(3, 3),
         .dpi = 150,
         .colour = true},
        {.name = "truncated PNG",
         .file = "t.png",
         .make =
             [](const QString &p) {
                 // Cutting 40 bytes removes the closing IEND chunk, which takes 12, and more
                 // before it. A cut PNG is an error, whereas the JPEG with its end missing above
                 // still gives a page.
                 if (!makePicture(p, 300, 300, Qt::green, "PNG"))
                     return false;
                 QFile f(p);
                 return f.resize(f.size() - 40);
             },
         .error = ErrorKind::Damaged},
        {.name = "wide PNG shrinks while decoding",
         .file = "w.png",
         .make = [](const QString &p) { return makePicture(p, 30000, 3, Qt::green, "PNG"); },
         .size = QSize(20000, 2),
         .dpi = 150,
         .colour = true},
        {.name = "TIFF resolution, copyright, 8-bit grey counts as colour",
         .file = "r.tif",
         .make =
             [](const QString &p) {
                 TiffPageSpec s;
                 s.samplesPerPixel = 1;
                 s.height = 64;
                 // The fraction is dropped, not rounded: 299.7 becomes 299.
                 s.xResolution = 299.7f;
                 s.copyright = "Studio";
                 return docmaker::makeTiff(p, {s});
             },
         .size = QSize(64, 64),
         .dpi = 299,
         .colour = true,
         .copyright = "Studio"},
        {.name = "TIFF resolution per centimetre",
         .file = "cm.tiff",
         .make =
             [](const QString &p) {
                 TiffPageSpec s;
                 // Stated per centimetre, so 100 * 2.54 = 254 dots per inch are expected.
                 s.xResolution = 100;
                 s.height = 50;
                 s.resolutionUnit = RESUNIT_CENTIMETER;
                 return docmaker::makeTiff(p, {s});
             },
         .size = QSize(64, 50),
         .dpi = 254,
         .colour = true},
        {.name = "1-bit TIFF stays 1-bit",
         .file = "bw.TIF",
         .make =
             [](const QString &p) {
                 TiffPageSpec s;
                 // CCITT G4 holds one bit per pixel, so both depth and sample count are lowered
                 // from the defaults. The page must keep that depth as Format_Mono and not count
                 // as colour.
                 s.bitsPerSample = 1;
                 s.samplesPerPixel = 1;
                 s.compression = COMPRESSION_CCITTFAX4;
                 s.colour = Qt::black;
                 s.width = 100;
                 s.height = 60;
                 return docmaker::makeTiff(p, {s});
             },
         .size = QSize(100, 60),
         .dpi = 72,
         .format = QImage::Format_Mono,
         .pixel = qRgb(0, 0, 0)},
        {.name = "49 pixels wide is too small",
         .file = "s.tif",
         .make =
             [](const QString &p) {
                 TiffPageSpec s;
                 // One side below 50 is enough: the height of 60 does not save the page. It still
                 // loads, only with toosmall set.
                 s.width = 49;
                 s.height = 60;
                 return docmaker::makeTiff(p, {s});
             },
         .size = QSize(49, 60),
         .dpi = 72,
         .colour = true,
         .toosmall = true},
        {.name = "50 by 50 is not",
         .file = "f.tif",
         .make =
             [](const QString &p) {
                 TiffPageSpec s;
                 // Exactly 50 on both sides is the smallest page that is not marked too small.
                 s.width = 50;
                 s.height = 50;
                 return docmaker::makeTiff(p, {s});
             },
         .size = QSize(50, 50),
         .dpi = 72,
         .colour = true},
        {.name = "tiled three-page TIFF gives page 3, not the second image",
         .file = "t3.tif",
         .make =
             [](const QString &p) {
                 std::vector<TiffPageSpec> pages(3);
                 const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
                 // A different colour per page makes a wrong page visible: the second would be
                 // green where blue is expected.
                 for (int i = 0; i < 3; ++i) {
                     pages[size_t(i)].tiled = true;
                     pages[size_t(i)].height = 64;
                     pages[size_t(i)].colour = colours[i];
                 }
                 return docmaker::makeTiff(p, pages);
             },
         .page = 3,
         .size = QSize(64, 64),
         .dpi = 72,
         .colour = true,
         .pixel = qRgb(0, 0, 255)},
        {.name = "PDF page at one pixel a point",
         .file = "p.pdf",
         .make = [](const QString &p) { return docmaker::makePdf(p, 2); },
         .page = 2,
         .size = QSize(612, 792),
         .dpi = 72,
         .colour = true},
        {.name = "locked PDF without a password",
         .file = "l.pdf",
         .make =
             [&](const QString &p) {
                 // The plain copy is made in the same folder under a name of its own, and its
                 // encrypted version becomes the file of the case. With no password given, the
                 // error must be Locked.
                 return docmaker::makePdf(dir.filePath("plain.pdf"), 1) &&
                        docmaker::encryptPdf(dir.filePath("plain.pdf"), p, "user", "owner", 128);
             },
         .error = ErrorKind::Locked},
        {.name = "locked PDF with a wrong stored password",
         .file = "l2.pdf",
         .make =
             [&](const QString &p) {
                 // The same kind of file, but a password that does not fit is told apart from a
                 // missing one: WrongPassword instead of Locked.
                 return docmaker::makePdf(dir.filePath("plain2.pdf"), 1) &&
                        docmaker::encryptPdf(dir.filePath("plain2.pdf"), p, "user", "owner", 128);
             },
         .password = "nope",
         .error = ErrorKind::WrongPassword},
        {.name = "locked PDF with its password",
         .file = "l3.pdf",
         .make =
             [&](const QString &p) {
                 return docmaker::makePdf(dir.filePath("plain3.pdf"), 1) &&
                        docmaker::encryptPdf(dir.filePath("plain3.pdf"), p, "user", "owner", 128);
             },
         .password = "user",
         .size = QSize(612, 792),
         .dpi = 72,
         .colour = true},
        {.name = "page past the end",
         .file = "two.pdf",
         .make = [](const QString &p) { return docmaker::makePdf(p, 2); },
         .page = 3,
         .error = ErrorKind::NotFound},
        {.name = "unknown ending",
         .file = "a.bmp",
         .make = [](const QString &p) { return makePicture(p, 4, 4, Qt::red, "BMP"); },
         .error = ErrorKind::Unsupported},
        {.name = "missing file",
         .file = "gone.tif",
         .make = [](const QString &) { return true; },
         .error = ErrorKind::NotFound},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(c.make(path));
        auto doc = SourceDocument::open(dir.path(), c.file, c.password);
        // Stays empty when the open fails, since there is then no document to ask for a page.
        std::optional<platform::Result<SourcePage>> page;
        if (doc)
            page = doc.value().page(c.page);
        // Takes the first error there is. The order matters: page holds nothing after a failed
        // open, so doc has to be tested before page is looked into.
        const std::optional<platform::Error> error = !doc     ? std::optional(doc.error())
                                                     : !*page ? std::optional(page->error())
                                                              : std::nullopt;
        if (c.error) {
            ASSERT_TRUE(error.has_value());
            // Compared as numbers so that a failed check prints them readably.
            EXPECT_EQ(int(error->kind), int(*c.error));
            EXPECT_TRUE(error->message.contains(c.file)) << error->message.toStdString();
            continue;
        }
        ASSERT_FALSE(error.has_value()) << error->message.toStdString();
        const SourcePage &p = page->value();
        EXPECT_EQ(p.image.size(), c.size);
        EXPECT_EQ(p.dpi, c.dpi);
        EXPECT_EQ(p.ispdfcolor, c.colour);
        EXPECT_EQ(p.toosmall, c.toosmall);
        EXPECT_EQ(p.ocopyright, c.copyright);
        EXPECT_EQ(p.image.format(), c.format);
        if (c.pixel) {
            const QRgb got = p.image.pixel(0, 0);
            // The differences of the three channels are added up, and a sum of 6 is allowed,
            // because JPEG cannot give back the exact colour.
            EXPECT_LE(std::abs(qRed(got) - qRed(c.pixel)) + std::abs(qGreen(got) - qGreen(c.pixel)) +
                          std::abs(qBlue(got) - qBlue(c.pixel)),
                      6)
                << std::hex << got;
        }
    }
}

TEST(SourceDocument, EveryPageOfATiffCarriesTheFilesCopyright)
{
    // The copyright is the file's, stated by its first image; what a later
    // image says of itself is not the file's copyright.
    QTemporaryDir dir;
    // Makes one page for each text, with the remaining fields at their defaults.
    auto pages = [](std::initializer_list<const char *> copyrights) {
        std::vector<docmaker::TiffPageSpec> specs;
        for (const char *text : copyrights) {
            docmaker::TiffPageSpec s;
            s.copyright = QString::fromUtf8(text);
            specs.push_back(s);
        }
        return specs;
    };
    const struct {
        const char *file;
        std::vector<docmaker::TiffPageSpec> pages;
        const char *copyright;
    } cases[] = {
        {"owned.tif", pages({"Harbour Trust", "Page Two Ltd", ""}), "Harbour Trust"},
        {"laterOnly.tif", pages({"", "Page Two Ltd", "Page Three Ltd"}), " "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(docmaker::makeTiff(dir.filePath(c.file), c.pages));
        auto doc = SourceDocument::open(dir.path(), c.file);
        ASSERT_TRUE(doc.ok()) << doc.message().toStdString();
        ASSERT_EQ(doc.value().pageCount(), 3);
        // Read out of order too: no page depends on an earlier read.
        for (int n : {3, 2, 1, 2}) {
            const auto page = doc.value().page(n);
            ASSERT_TRUE(page.ok()) << page.message().toStdString();
            EXPECT_EQ(page->ocopyright, QString::fromUtf8(c.copyright)) << "page " << n;
        }
    }
}

TEST(SourceDocument, TheUnsupportedLineNamesTheFile)
{
    EXPECT_EQ(SourceDocument::unsupportedLine("scan.jpg"), "scan.jpg is not a Supported Image Format");
}

// A file of a kind that is read but whose contents cannot be is called
// damaged; only a kind that is not read at all is called unsupported.
TEST(SourceDocument, DamagedFilesAreCalledDamagedAndOnlyUnknownKindsUnsupported)
{
    QTemporaryDir dir;
    // Real files serve as the start, so the cut versions below are sound up to the point where
    // they end.
    ASSERT_TRUE(docmaker::makeImage(dir.filePath("good.jpg"), 300, 200, Qt::darkCyan, "JPG"));
    QFile good(dir.filePath("good.jpg"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray jpeg = good.readAll();
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("good.pdf"), 1));
    QFile goodPdf(dir.filePath("good.pdf"));
    ASSERT_TRUE(goodPdf.open(QIODevice::ReadOnly));
    const QByteArray pdf = goodPdf.readAll();
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *line;
    };
    // Only the first row is of a kind that is not read. The JPEG ends two bytes into its scan
    // data, the first PDF has a catalog but no pages, and the second PDF keeps a third of its
    // bytes and so loses the cross-reference data at its end.
    const Case cases[] = {
        {"notes.txt", "plain text", "notes.txt is not a Supported Image Format"},
        {"cut.jpg", jpeg.left(jpegmaker::firstScanData(jpeg) + 2), "cut.jpg is damaged and cannot be read"},
        {"broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF\n",
         "broken.pdf is damaged and cannot be read"},
        {"cut.pdf", pdf.left(pdf.size() / 3), "cut.pdf is damaged and cannot be read"},
        {"text.tif", "this is not a picture", "text.tif is damaged and cannot be read"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(docmaker::writeBytes(dir.filePath(c.name), c.bytes));
        auto doc = SourceDocument::open(dir.path(), c.name);
        // The fault may show at the open or only when the page is read, depending on the kind. The
        // user must see the same line either way, so the message is taken from whichever failed.
        const QString line = doc ? doc.value().page(1).message() : doc.message();
        EXPECT_EQ(line.toStdString(), c.line);
    }
}

TEST(SourceDocument, AGiantDeclaredPictureFailsWithoutTakingTheMemory)
{
    QTemporaryDir dir;
    // A picture of this size would need 65000 * 65000 * 4 bytes, about 16.9 GB, at four bytes a
    // pixel.
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("huge.png"), docmaker::pngDeclaring(65000, 65000)));
    auto doc = SourceDocument::open(dir.path(), "huge.png");
    // The open itself succeeds; the declared size counts against the file only when the page is
    // asked for.
    ASSERT_TRUE(doc.ok());
    const auto page = doc.value().page(1);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.message(), "huge.png is damaged and cannot be read");
}

// What a run says of a source it cannot read: a pipe, a device or a folder
// under a document's name is refused at once (a run never waits on one); a
// JPEG is judged by what it holds, and one that would pass the decoder's
// working memory says so with its size.
TEST(SourceDocument, SourcesThatCannotBeReadGetTheirOwnLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait for
    // good and hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.tif")).constData(), 0600), 0);
    // The name is a link, so the refusal has to go by what the link leads to; /dev/zero would
    // never come to an end.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("device.jpg")));
    // Although far larger than big.jpg, this one holds no scan data, so it must be called damaged
    // and not too large.
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("giant.jpg"),
                                     jpegmaker::flat({.width = 65000, .height = 65000, .scanData = false})));
    // A progressive JPEG is built up over several scans, so the decoder keeps the coefficients of
    // the whole picture: 9800 * 9800 at two bytes each is about 192 MB for one full-size
    // component.
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("big.jpg"),
                                     jpegmaker::flat({.width = 9800, .height = 9800, .progressive = true})));
    const struct {
        const char *name;
        ErrorKind kind;
        const char *line;
    } cases[] = {
        {"folder.tif", ErrorKind::Unsupported, "folder.tif is a folder, not a document"},
        {"pipe.tif", ErrorKind::Unsupported, "pipe.tif is not a document file (a pipe or a device)"},
        {"device.jpg", ErrorKind::Unsupported, "device.jpg is not a document file (a pipe or a device)"},
        {"gone.png", ErrorKind::NotFound, "gone.png could not be found"},
        {"giant.jpg", ErrorKind::Damaged, "giant.jpg is damaged and cannot be read"},
        {"big.jpg", ErrorKind::TooLarge, "big.jpg is too large to decode (9800 × 9800)"},
    };
    for (const auto &c : cases) {
        auto doc = SourceDocument::open(dir.path(), c.name);
        // As with the damaged files, the error may come from the open or from the page.
        const auto error = doc ? doc.value().page(1).error() : doc.error();
        EXPECT_EQ(int(error.kind), int(c.kind)) << c.name;
        EXPECT_EQ(error.message.toStdString(), c.line);
    }
}

TEST(ExifParser, OffsetsOutsideTheBlockAreIgnored)
{
    // Little-endian header, IFD0 at 8 with two entries: XResolution pointing
    // far outside, Copyright with a length past the end.
    QByteArray block("II*\0\x08\0\0\0", 8);
    // Both helpers write the low byte first, to match the II mark in the header.
    auto put16 = [&](quint16 v) { block.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            block.append(char((v >> (8 * i)) & 0xff));
    };
    // The entry count, followed by entries of 12 bytes: tag, type, number of values, and then the
    // value itself or the offset where it lies.
    put16(3);
    put16(0x011A), put16(5), put32(1), put32(0xFFFFFFF0u);
    // A length near the top of the 32-bit range: 20 + 0xFFFFFFFF wraps round to 19, so a bounds
    // check done in 32 bits would let it through.
    put16(0x8298), put16(2), put32(0xFFFFFFFFu), put32(20);
    // A short value sits in the entry itself, with no offset to follow. It comes after the two bad
    // entries, so it shows that those are skipped and do not end the parsing.
    put16(0x0128), put16(3), put32(1), put32(3);
    // Cut to 12 bytes further down, the block has its header, the count of three and only two
    // bytes of the first entry.
    const platform::ExifFacts facts = platform::parseExif(block);
    EXPECT_EQ(facts.xResolution, 0);
    EXPECT_TRUE(facts.copyright.isEmpty());
    EXPECT_EQ(facts.resolutionUnit, 3);
    // A directory that claims more entries than the block holds, and a block
    // cut inside its header.
    EXPECT_EQ(platform::parseExif(block.left(12)).xResolution, 0);
    EXPECT_EQ(platform::parseExif(QByteArray("MM\0*", 4)).xResolution, 0);
}

TEST(SourceDocument, AnAbandonedRunGetsNoMorePages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 2));
    auto doc = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(doc.ok());
    std::atomic<bool> abandon{false};
    EXPECT_TRUE(doc.value().page(1, 72, &abandon).ok());
    // The flag is set before the second page is asked for, and the document is otherwise still
    // usable, so only the flag can explain the Stopped kind.
    abandon = true;
    const auto stopped = doc.value().page(2, 72, &abandon);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.kind(), ErrorKind::Stopped);
    // Inside the renderer too: the picture of an abandoned render is dropped.
    const platform::PdfDocument pdf = platform::PdfDocument::open(dir.filePath("a.pdf"));
    // The renderer counts pages from 0, so this is the page that SourceDocument calls page 1.
    EXPECT_TRUE(pdf.renderPage(0, 72, &abandon).isNull());
    // Clearing the flag must be enough to render again: the abandoned call leaves nothing behind
    // in the document.
    abandon = false;
    EXPECT_FALSE(pdf.renderPage(0, 72, &abandon).isNull());
}

namespace
{

// Every page reader of the runs held still (SIGSTOP): a page asked for now
// stays in a reader's hands until the test ends it.
std::vector<int> holdRunReaders()
{
    std::vector<int> held;
    for (int pid : platform::PageHelperPool::forRuns().runningHelpers()) {
        const char state = testsupport::processState(pid);
        if (state == 'Z' || state == '?')
            continue; // ended earlier and not replaced yet
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that gives one back.
        EXPECT_TRUE(testsupport::holdStill(pid)) << pid;
        held.push_back(pid);
    }
    return held;
}

// Ends the readers still held; the pool starts fresh ones for the next pages.
void endHeld(const std::vector<int> &held)
{
    // Only processes still in the stopped state are signalled, so one that has ended already is
    // passed over. SIGKILL works on a stopped process without waking it first.
    for (int pid : held)
        if (testsupport::processState(pid) == 'T')
            ::kill(pid, SIGKILL);
}

} // namespace

// A reader killed with a page in its hands costs nothing: a fresh reader
// draws the page. One killed while it draws, every time it is started
// afresh, fails that page only, and the next file loads.
TEST(SourceDocument, AReaderKilledAtWorkCostsNothingAndOneKilledEveryTimeFailsItsPageOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 2));
    ASSERT_TRUE(pdfbombs::slowPage(dir.filePath("slow.pdf")));
    ASSERT_TRUE(docmaker::makeImage(dir.filePath("b.png"), 40, 30, Qt::red, "png"));
    auto doc = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(doc.ok()) << doc.message().toStdString();
    // Read while no reader is held, as the picture to compare with later. It also means a reader
    // is running by the time holdRunReaders looks for one; with none, the test would prove
    // nothing.
    const QImage quiet = doc.value().page(1).value().image;
    const std::vector<int> held = holdRunReaders();
    ASSERT_FALSE(held.empty());

    // Starts as an error, so an answer that never arrives cannot pass for a page.
    platform::Result<SourcePage> page = platform::Error{};
    bool polling = false;
    std::thread asking = testsupport::askAndWaitForAnswer([&] { page = doc.value().page(1); }, polling);
    // Which of the readers has the page is not known here, so all the held ones are killed.
    for (int pid : held)
        ::kill(pid, SIGKILL); // the reader dies with the page in its hands
    // Joined before any ASSERT: a failed one returns from the test, and destroying a thread that
    // was not joined ends the whole program. The join also makes it right to read page and polling
    // here.
    asking.join();
    ASSERT_TRUE(polling);
    ASSERT_TRUE(page.ok()) << page.message().toStdString();
    // The fresh reader has to draw the very same picture, not merely some page.
    EXPECT_EQ(page->image, quiet);

    auto slow = SourceDocument::open(dir.path(), "slow.pdf");
    ASSERT_TRUE(slow.ok()) << slow.message().toStdString();
    {
        // The killer lives only inside this block, so it is gone before the pages after it are
        // asked for. With it still at work those would fail as well.
        const testsupport::KillsAtWork killer(
            [] { return platform::PageHelperPool::forRuns().runningHelpers(); }, 1.0);
        const auto killed = slow.value().page(1);
        ASSERT_FALSE(killed.ok());
        // The failure counts against this page, and the message names both page and file.
        EXPECT_EQ(killed.kind(), ErrorKind::Damaged);
        EXPECT_EQ(killed.message(),
                  "Unable to Extract Page 1 of slow.pdf: the page reader ended while drawing the page");
        // The first reader and the one started for the second try both have to die, so fewer than
        // two kills would mean that the page was never tried again.
        EXPECT_GE(killer.killed(), 2) << "tried once more in a fresh reader";
    }

    // The same document's next page and the next file come from fresh readers.
    EXPECT_TRUE(doc.value().page(2).ok());
    // A picture this time, so the recovery is shown for another document and another kind.
    auto next = SourceDocument::open(dir.path(), "b.png");
    ASSERT_TRUE(next.ok());
    const auto picture = next.value().page(1);
    ASSERT_TRUE(picture.ok()) << picture.message().toStdString();
    EXPECT_EQ(picture->image.size(), QSize(40, 30));
}

TEST(SourceDocument, StoppingTheRunStopsThePageInTheReadersHands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 1));
    auto doc = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(doc.ok());
    // A held reader stands for a page that would take all day.
    const std::vector<int> held = holdRunReaders();
    std::atomic<bool> abandon{false};
    platform::Result<SourcePage> page = platform::Error{};
    bool polling = false;
    std::thread asking =
        testsupport::askAndWaitForAnswer([&] { page = doc.value().page(1, 72, &abandon); }, polling);
    // Raised while the page is being waited for, so the stop has to reach a request already under
    // way, not only one about to start.
    abandon = true;
    asking.join();
    // Only the reader that had the page was ended by the stop.
    const auto ended = std::count_if(held.begin(), held.end(),
                                     [](int pid) { return testsupport::processState(pid) != 'T'; });
    // Runs after the count, since it would end the others too and spoil it, and before the
    // asserts, so that a failed check leaves no stopped readers behind in the shared pool.
    endHeld(held);
    ASSERT_TRUE(polling);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.kind(), ErrorKind::Stopped);
    // Exactly one: none would mean the stuck reader was left holding the page, and more would mean
    // the stop hit readers that had nothing to do with it.
    EXPECT_EQ(ended, 1);
    abandon = false;
    // The document outlives the stop, and with the flag cleared the same page loads.
    EXPECT_TRUE(doc.value().page(1, 72, &abandon).ok());
}

TEST(SourceDocument, AFileRewrittenInPlaceIsReadAnewNotFromTheReadersOpenCopy)
{
    // The page reader keeps the last document open between requests; the same
    // file (same inode) rewritten must not be served from that copy.
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 2));
    // Differs from a.pdf in both page count and page size, so an old copy would show in either.
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("b.pdf"), 3, {}, 300, 200));
    auto first = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(first.ok());
    const auto before = first.value().page(1);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->image.size(), QSize(612, 792));

    // The new bytes are written into the existing a.pdf, truncated first. Renaming b.pdf over it
    // would give the name a new inode, which is not the case meant here.
    QFile replacement(dir.filePath("b.pdf")), target(dir.filePath("a.pdf"));
    ASSERT_TRUE(replacement.open(QIODevice::ReadOnly) &&
                target.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_GT(target.write(replacement.readAll()), 0);
    // QFile buffers its writes, so the file has to be closed before the document is opened again.
    target.close();

    auto second = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(second.ok());
    // The new count has to be seen at the open already, and the new size when the page is drawn.
    EXPECT_EQ(second.value().pageCount(), 3);
    const auto after = second.value().page(1);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->image.size(), QSize(300, 200));
}

// Registered a second time with the bundle pointing nowhere (extra.cmake):
// without its page reader a run says so for each file and never reads a page
// in its own process.
TEST(SourceDocumentWithoutReader, EachFileGetsALineSayingTheReaderIsMissing)
{
    // In the ordinary registration the reader is present and there is nothing to check, so the
    // test counts as skipped, not passed.
    if (platform::PageHelperPool::forRuns().available())
        GTEST_SKIP() << "the page reader is there";
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 1));
    ASSERT_TRUE(docmaker::makeImage(dir.filePath("b.png"), 4, 4, Qt::red, "png"));
    // Both a PDF and a plain picture are tried, because both are read by the page reader. The
    // error has to come at the open, before a page is asked for.
    for (const char *name : {"a.pdf", "b.png"}) {
        const auto doc = SourceDocument::open(dir.path(), name);
        ASSERT_FALSE(doc.ok()) << name;
        EXPECT_EQ(doc.message(),
                  QString(name) + " could not be loaded: the page reader of Folvane is missing");
    }
}

namespace
{

// One PDF page per text, in a standard font, each line of a text drawn one
// point below the last; the page's box as given, turned by `rotate`.
void writeTextPages(const QString &path, const std::vector<QStringList> &pages, double width, double height,
                    int rotate = 0)
{
    QPDF pdf;
    pdf.emptyPDF();
    // One font object, made indirect so that the pages can share it.
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    for (const QStringList &lines : pages) {
        // Text starts 10 points in from the left and 10 below the top, in a font of 1 point. On a
        // page 1600 high the first line sits at 1590 and the 1500th at 91, so a long text still
        // fits.
        std::string content = "BT /F1 1 Tf 10 " + std::to_string(int(height) - 10) + " Td\n";
        // A line goes into the PDF string as it stands, so a text must not contain brackets or
        // backslashes that would need escaping. It is written as Latin-1, where é has the same
        // code as in the font's WinAnsi encoding.
        for (const QString &line : lines)
            content += "(" + line.toLatin1().toStdString() + ") Tj 0 -1 Td\n";
        content += "ET\n";
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " " +
                                    std::to_string(height) + "] /Rotate " + std::to_string(rotate) + " >>"));
        // Gives the page its own resources, in which F1, the name used in the content above, leads
        // to the shared font.
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // The false means after the existing pages, so the pages keep the order of the list.
        QPDFPageDocumentHelper(pdf).addPage(page, false);
    }
    // Held in a variable so that the pointer given to the writer stays good until the file is
    // written.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

} // namespace

TEST(SourceDocument, PageBoxesAndTextLayersComeFromTheReaderWhole)
{
    QTemporaryDir dir;
    // Far more text than one packet holds (poppler reads up to some 50,000
    // characters of a page, here two bytes each): it travels in a memory file.
    QStringList many;
    for (int line = 0; line < 1500; ++line)
        many << QStringLiteral("line %1 ").arg(line) + QString(60, QChar(0xe9));
    // The third page has no lines at all, to show that a page without text gives an empty answer
    // and not an error.
    writeTextPages(dir.filePath("text.pdf"), {{"first page words"}, many, {}}, 612, 1600);
    writeTextPages(dir.filePath("turned.pdf"), {{"sideways"}}, 300, 500, 90);
    ASSERT_TRUE(
        docmaker::encryptPdf(dir.filePath("text.pdf"), dir.filePath("locked.pdf"), "user", "owner", 256));

    // The same password is handed to both files; the one that is not locked has to open all the
    // same.
    for (const char *name : {"text.pdf", "locked.pdf"}) {
        SCOPED_TRACE(name);
        auto doc = SourceDocument::open(dir.path(), name, "user");
        ASSERT_TRUE(doc.ok()) << doc.message().toStdString();
        const auto first = doc->pageText(1);
        ASSERT_TRUE(first.ok()) << first.message().toStdString();
        EXPECT_EQ(first->trimmed(), "first page words");
        const auto second = doc->pageText(2);
        ASSERT_TRUE(second.ok()) << second.message().toStdString();
        // Makes sure that the text really is larger than one packet; otherwise the test would pass
        // without using the other way.
        EXPECT_GT(second->toUtf8().size(), platform::pagehelper::maxPacketBytes);
        const QStringList lines = second->trimmed().split('\n');
        ASSERT_GT(lines.size(), 700);
        EXPECT_EQ(lines.first(), many.first());
        EXPECT_EQ(lines[700], many[700]);
        const auto third = doc->pageText(3);
        ASSERT_TRUE(third.ok());
        EXPECT_TRUE(third->trimmed().isEmpty());
        // The file has three pages, so asking for a fourth is an error, unlike the empty third
        // one.
        EXPECT_FALSE(doc->pageText(4).ok());
        const auto box = doc->pageBox(2);
        ASSERT_TRUE(box.ok()) << box.message().toStdString();
        EXPECT_EQ(box.value(), QSizeF(612, 1600));
    }
    auto turned = SourceDocument::open(dir.path(), "turned.pdf");
    ASSERT_TRUE(turned.ok());
    // The page is 300 by 500 and turned by 90 degrees, so its sides change places.
    EXPECT_EQ(turned->pageBox(1).value(), QSizeF(500, 300)) << "the box as the page is shown";
    ASSERT_TRUE(docmaker::makeImage(dir.filePath("b.png"), 40, 30, Qt::red, "png"));
    auto picture = SourceDocument::open(dir.path(), "b.png");
    ASSERT_TRUE(picture.ok());
    // The picture itself opens; only the request for its text is refused.
    EXPECT_FALSE(picture->pageText(1).ok()) << "only a PDF page has a text layer";
}

TEST(SourceDocument, AReaderKilledOnATextLayerCostsNothing)
{
    QTemporaryDir dir;
    writeTextPages(dir.filePath("a.pdf"), {{"one"}, {"two"}}, 612, 792);
    auto doc = SourceDocument::open(dir.path(), "a.pdf");
    ASSERT_TRUE(doc.ok()) << doc.message().toStdString();
    // The open comes first because it needs a reader that answers; from here on a request stays
    // waiting until the held ones are killed.
    const std::vector<int> held = holdRunReaders();
    ASSERT_FALSE(held.empty());

    platform::Result<QString> text = platform::Error{};
    bool polling = false;
    // The same course as for a killed page picture, but through pageText, so the second try has to
    // cover text requests as well.
    std::thread asking = testsupport::askAndWaitForAnswer([&] { text = doc.value().pageText(1); }, polling);
    for (int pid : held)
        ::kill(pid, SIGKILL);
    // Joined before the asserts, for the same reason as above: an early return must not destroy a
    // running thread.
    asking.join();
    ASSERT_TRUE(polling);
    ASSERT_TRUE(text.ok()) << text.message().toStdString();
    EXPECT_EQ(text->trimmed(), "one");

    // The document is still good for its next page, now served by a fresh reader.
    const auto next = doc.value().pageText(2);
    ASSERT_TRUE(next.ok()) << next.message().toStdString();
    EXPECT_EQ(next->trimmed(), "two");
}
