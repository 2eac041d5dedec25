/*
 * Checks pageShape, which decides from a run's options and a source's kind whether a page may be
 * asked for as grey or 1-bit instead of in colour. Each row starts from a fresh run, sets the
 * compression, applies its own change and then states the shape expected for PDF, JPEG, TIFF and
 * PNG sources. The same run is afterwards asked about an unknown kind and under the earlier
 * policy. No page is drawn; just the decision is compared.
 */
#include "convert/image/pageshape.h"

#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

using convert::ImageRunPolicy;
using convert::SourceKind;
using convert::image::pageShape;
using platform::pagehelper::Shape;

using namespace convert::image::modes;

// A reduced shape is right only if nothing between reading the page and writing it needs colour. A
// bilevel or grey output alone is not enough: a caption, a watermark, a resize or a format picked
// by the page's colour brings the answer back to colour.
TEST(ImagePageShape, OnlyOutputsThatNeverSeeColourAskForGreyOrOneBitPages)
{
    // One combination of options with the answer for each source kind. The compression is the
    // option's number, which the label puts in words: 4 is G4, 55 is grey LZW, 5 is LZW.
    struct Case {
        const char *what;
        QString mode;
        qint64 compression;
        std::function<void(ConversionRun &)> change;
        Shape pdf, jpegSource, tiffSource, pngSource;
    };
    const auto none = [](ConversionRun &) {};
    const auto greyColourspace = [](ConversionRun &run) {
        // The colourspace option matters for JPEG and PNG outputs. The HEIC and text rows set it
        // too and still expect colour.
        run.options.mjpegcolorspace = QStringLiteral("Grayscale");
    };
    const Case cases[] = {
        {"merged G4", merged, 4, none, Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"merged G3", merged, 3, none, Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"merged RLE", merged, 2, none, Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"one file grey LZW", oneFile, 55, none, Shape::Grey, Shape::Grey, Shape::Grey, Shape::Colour},
        {"single TIFF G4", singleTiff, 4, none, Shape::Bilevel, Shape::Bilevel, Shape::Bilevel,
         Shape::Colour},
        {"merged LZW", merged, 5, none, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"merged JPEG", merged, 7, none, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"merged none", merged, 1, none, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"48-bit G4 (rewritten from the written file)", singleTiff, 4,
         [](ConversionRun &run) { run.options.mcolordepth48 = true; }, Shape::Bilevel, Shape::Bilevel,
         Shape::Bilevel, Shape::Colour},
        {"grey JPEG", jpeg, 4, greyColourspace, Shape::Grey, Shape::Grey, Shape::Grey, Shape::Colour},
        {"colour JPEG under G4", jpeg, 4, none, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"grey PNG", png, 5, greyColourspace, Shape::Grey, Shape::Grey, Shape::Grey, Shape::Colour},
        {"HEIC", heic, 4, greyColourspace, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"text", text, 4, greyColourspace, Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"custom TIFF and TIFF", custom, 4,
         [](ConversionRun &run) {
             // Both formats are TIFF, whatever the case of the letters, so the page's colour makes
             // no difference to the output and G4 allows 1-bit pages.
             run.options.cformat = QStringLiteral("TIFF");
             run.options.bformat = QStringLiteral("tiff");
         },
         Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"custom JPEG or TIFF: the colour test names the output", custom, 4,
         [](ConversionRun &run) {
             // Here a colour page becomes a JPEG and a grey one a TIFF. A page fetched as 1-bit
             // could no longer be told apart, so it must come in colour.
             run.options.cformat = QStringLiteral("JPEG");
             run.options.bformat = QStringLiteral("TIFF");
         },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"custom grey PNG and PNG", custom, 4,
         [](ConversionRun &run) {
             // The formats agree and the colourspace is grey, so grey pages will do; the G4 number
             // plays no part for PNG.
             run.options.cformat = QStringLiteral("PNG");
             run.options.bformat = QStringLiteral("PNG");
             run.options.mjpegcolorspace = QStringLiteral("Grayscale");
         },
         Shape::Grey, Shape::Grey, Shape::Grey, Shape::Colour},
        {"caption", merged, 4,
         [](ConversionRun &run) {
             // A caption counts only if both the alignment and some text are set; the next row has
             // the alignment with blanks alone and keeps the 1-bit shape.
             run.options.mtextalignment = QStringLiteral("Top Left");
             run.options.mtextcaption = QStringLiteral("Harbour");
         },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"caption alignment without a caption", merged, 4,
         [](ConversionRun &run) {
             run.options.mtextalignment = QStringLiteral("Top Left");
             run.options.mtextcaption = QStringLiteral("  ");
         },
         Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"watermark", merged, 4,
         [](ConversionRun &run) {
             run.options.mwatermarkalignment = QStringLiteral("Center");
             // The row depends on a picture being there, not on what it shows, so its pixels are
             // left unset. Alignment without a picture, two rows on, changes nothing.
             run.watermark = QImage(4, 4, QImage::Format_ARGB32);
         },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"watermark alignment without a picture", merged, 4,
         [](ConversionRun &run) { run.options.mwatermarkalignment = QStringLiteral("Center"); },
         Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"resized by percentage", merged, 4,
         [](ConversionRun &run) {
             run.options.mresizingmethod = QStringLiteral("By Percentage");
             // A resize to 100 percent keeps the size but still counts as a resize, so the page
             // comes in colour.
             run.options.mpercentage = 100;
         },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"downsized by pixels", singleTiff, 55,
         [](ConversionRun &run) { run.options.mresizingmethod = QStringLiteral("Downsize By Pixels"); },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
        {"paper size As Is", merged, 4,
         [](ConversionRun &run) {
             run.options.mresizingmethod = QStringLiteral("By Paper Size");
             // "As Is" leaves the page's size alone and so does not count as a resize, unlike A4
             // in the next row.
             run.options.mpapersize = QStringLiteral("As Is");
         },
         Shape::Bilevel, Shape::Bilevel, Shape::Bilevel, Shape::Colour},
        {"paper size A4", merged, 4,
         [](ConversionRun &run) {
             run.options.mresizingmethod = QStringLiteral("By Paper Size");
             run.options.mpapersize = QStringLiteral("A4");
         },
         Shape::Colour, Shape::Colour, Shape::Colour, Shape::Colour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConversionRun run = imagerunfixture::conversion(c.mode);
        run.options.mtiffcompression = c.compression;
        // Applied last, so that a row can override what the fixture and the compression have set.
        c.change(run);
        const ImageRunPolicy current = ImageRunPolicy::current();
        EXPECT_EQ(pageShape(run, current, SourceKind::Pdf), c.pdf);
        EXPECT_EQ(pageShape(run, current, SourceKind::Jpeg), c.jpegSource);
        EXPECT_EQ(pageShape(run, current, SourceKind::Tiff), c.tiffSource);
        EXPECT_EQ(pageShape(run, current, SourceKind::Png), c.pngSource);
        // A source whose kind is not known gets colour in all the rows, whatever its options.
        EXPECT_EQ(pageShape(run, current, SourceKind::Unknown), Shape::Colour);
        // The earlier form resamples a PDF page to its box in points.
        EXPECT_EQ(pageShape(run, ImageRunPolicy::earlier(), SourceKind::Pdf), Shape::Colour);
        // The earlier policy differs for PDF pages alone; a TIFF source gets the same answer as
        // under the current one.
        EXPECT_EQ(pageShape(run, ImageRunPolicy::earlier(), SourceKind::Tiff), c.tiffSource);
    }
}
