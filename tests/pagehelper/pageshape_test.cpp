// A run's page crosses from the helper in the shape its output needs. A
// picture's grey or 1-bit page writes the same file, byte for byte, as the
// page crossing in colour; a PDF page is drawn grey or 1-bit by the renderer
// itself, pixel for pixel as pdftoppm draws it in those modes.

#include "lists/docmaker.h"

#include "convert/tiffwriter.h"
#include "pagehelper/pagehelperpool.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::PageHelperPool;
using Shape = platform::pagehelper::Shape;

namespace
{

// Page `page` (0-based) of the PDF as pdftoppm draws it at `dpi` with
// `mode` ("-gray" or "-mono"), in the format the helper hands such a page in.
QImage drawnByPdftoppm(const QString &pdf, int page, double dpi, const char *mode, const QString &out)
{
    const QString number = QString::number(page + 1);
    const auto run = testsupport::runTool(
        "pdftoppm", {mode, "-r", QString::number(dpi), "-f", number, "-l", number, "-singlefile", pdf, out});
    EXPECT_TRUE(run.ok()) << run.standardError.constData();
    QImage drawn(out + (QByteArray(mode) == "-mono" ? ".pbm" : ".pgm"));
    return drawn.convertToFormat(QByteArray(mode) == "-mono" ? QImage::Format_Mono
                                                             : QImage::Format_Grayscale8);
}

// Whether two pictures show the same pixels, whatever their colour tables.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

} // namespace

TEST(PageShape, GreyAndBilevelPagesCrossSmallAndWriteTheSameTiffs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char *name) { return dir.filePath(name); };
    // Colour edges drawn between pixels, gradients through the grey level
    // where black and white part, a grey picture.
    ASSERT_TRUE(docmaker::makePdf(path("pages.pdf"), 3));
    QImage colour(301, 203, QImage::Format_RGB32);
    QImage grey(301, 203, QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            colour.setPixel(x, y, qRgb(x % 256, (y * 5) % 256, (x + y) % 256));
            grey.setPixel(x, y, qRgb((x + 2 * y) % 256, (x + 2 * y) % 256, (x + 2 * y) % 256));
        }
    ASSERT_TRUE(colour.save(path("colour.jpg"), "jpeg", 90));
    ASSERT_TRUE(colour.save(path("colour.png"), "png"));
    ASSERT_TRUE(grey.save(path("grey.jpg"), "jpeg", 90));

    struct Code {
        int compression;
        Shape shape;
    };
    const Code codes[] = {{1, Shape::Colour},  {2, Shape::Bilevel},    {3, Shape::Bilevel},
                          {4, Shape::Bilevel}, {5, Shape::Colour},     {7, Shape::Colour},
                          {8, Shape::Colour},  {32773, Shape::Colour}, {55, Shape::Grey}};
    struct Source {
        const char *name;
        int page;
        double dpi;
    };
    const Source sources[] = {
        {"pages.pdf", 2, 150}, {"colour.jpg", 0, 72}, {"colour.png", 0, 72}, {"grey.jpg", 0, 72}};
    PageHelperPool pool({PageHelperPool::bundledProgram(), 1, 1024});
    const auto hold = pool.hold();
    for (const Source &source : sources) {
        const auto inColour = pool.page(path(source.name), {}, source.page, source.dpi, 20000);
        ASSERT_TRUE(inColour.ok()) << inColour.message().toStdString();
        for (const Code &code : codes) {
            SCOPED_TRACE(testing::Message() << source.name << " compression " << code.compression);
            EXPECT_EQ(convert::tiffPageKind(code.compression),
                      code.shape == Shape::Bilevel ? convert::TiffPageKind::Bilevel
                      : code.shape == Shape::Grey  ? convert::TiffPageKind::Grey
                                                   : convert::TiffPageKind::Colour);
            const auto shaped =
                pool.page(path(source.name), {}, source.page, source.dpi, 20000, nullptr, -1, code.shape);
            ASSERT_TRUE(shaped.ok()) << shaped.message().toStdString();
            const QImage &page = shaped->image;
            EXPECT_EQ(page.size(), inColour->image.size());
            if (code.shape == Shape::Bilevel)
                EXPECT_EQ(page.format(), QImage::Format_Mono);
            else if (code.shape == Shape::Grey)
                EXPECT_EQ(page.format(), QImage::Format_Grayscale8);
            else
                EXPECT_EQ(page, inColour->image);
            convert::TiffPageOptions options;
            options.compression = code.compression;
            options.resolution = source.dpi;
            options.dateTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
            const bool pdf = QByteArray(source.name).endsWith(".pdf");
            if (pdf && code.shape != Shape::Colour) {
                const QImage drawn =
                    drawnByPdftoppm(path(source.name), source.page, source.dpi,
                                    code.shape == Shape::Bilevel ? "-mono" : "-gray", path("pdftoppm"));
                EXPECT_TRUE(samePixels(page, drawn));
                continue;
            }
            const convert::EncodedTiffPage before = convert::encodeTiffPage(inColour->image, options);
            const convert::EncodedTiffPage after = convert::encodeTiffPage(page, options);
            ASSERT_TRUE(before.ok()) << before.error.toStdString();
            EXPECT_EQ(after.bytes, before.bytes);
        }
    }
}
