/*
 * Checks that a picture counts as colour once a single pixel has unequal channels, even by one
 * step, and that a null picture does not.
 */
#include "pdf/pdfpages.h"

#include <gtest/gtest.h>

TEST(PdfPages, ColourTestLooksForOneNonGreyPixel)
{
    const auto page = [](QRgb fill, QRgb mark) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(fill);
        // The mark sits in the last pixel of the last row, so a scan that skips pixels or stops
        // early misses it.
        image.setPixel(39, 29, mark);
        return image;
    };
    const struct {
        const char *what;
        QImage image;
        bool colour;
    } cases[] = {
        {"white", page(qRgb(255, 255, 255), qRgb(255, 255, 255)), false},
        {"greys", page(qRgb(200, 200, 200), qRgb(17, 17, 17)), false},
        {"black", page(qRgb(0, 0, 0), qRgb(0, 0, 0)), false},
        {"one red pixel in the last corner", page(qRgb(255, 255, 255), qRgb(255, 0, 0)), true},
        {"almost grey", page(qRgb(255, 255, 255), qRgb(128, 128, 129)), true},
        {"no picture", QImage(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PDFCaption::PDFisColor(c.image), c.colour) << c.what;
}
