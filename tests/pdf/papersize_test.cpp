/*
 * Looks up paper sizes by name, once in points and once in pixels at a resolution, and compares
 * both sides exactly. The two lookups use separate tables, so A5 is 420 points wide in one and 421
 * at 72 dpi in the other.
 */
#include "pdf/papersize.h"

#include <gtest/gtest.h>

using qpdfencryptor::getpagesize;
using qpdfencryptor::getpdfpagesize;

TEST(PaperSize, PointsByName)
{
    // Case and surrounding white space, a tab included, are ignored, but the whole name must
    // match: "Lett" and "A4 paper" give 0 x 0, as "As Is" does.
    const struct {
        const char *name;
        qint64 width, height;
    } cases[] = {
        {"B5", 499, 709},     {"A5", 420, 595},     {"A4", 595, 842},     {"B4", 709, 1001},
        {"A3", 842, 1191},    {"Letter", 612, 792}, {"Legal", 612, 1008}, {" letter ", 612, 792},
        {"LEGAL", 612, 1008}, {"A4\t", 595, 842},   {"As Is", 0, 0},      {"", 0, 0},
        {"A6", 0, 0},         {"A4 paper", 0, 0},   {"Lett", 0, 0},
    };
    for (const auto &c : cases) {
        const auto size = getpagesize(QString::fromUtf8(c.name));
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
}

TEST(PaperSize, PixelsByNameAndResolution)
{
    // The pixel table is its own (B5 at 300 dpi is 2079 x 2953, not the
    // points scaled), and half pixels at 150 dpi round up.
    const struct {
        // B5 at 150 dpi halves 2079 x 2953 to 1039.5 x 1476.5, hence 1040 x 1477. An unknown name
        // or 0 dpi gives 0 x 0.
        const char *name;
        qint64 dpi, width, height;
    } cases[] = {
        {" letter ", 300, 2550, 3300},
        {"B5", 300, 2079, 2953},
        {"A3", 300, 3508, 4960},
        {"A4", 72, 595, 842},
        {"Letter", 72, 612, 792},
        {"A5", 72, 421, 595},
        {"A3", 72, 842, 1190},
        {"Letter", 150, 1275, 1650},
        {"A4", 150, 1240, 1754},
        {"B5", 150, 1040, 1477},
        {"B4", 150, 1477, 2085},
        {"A4", 96, 794, 1123},
        {"A4", 0, 0, 0},
        {"As Is", 300, 0, 0},
        {"", 600, 0, 0},
        {"A6", 300, 0, 0},
    };
    for (const auto &c : cases) {
        const auto size = getpdfpagesize(QString::fromUtf8(c.name), c.dpi);
        EXPECT_EQ(size.width, c.width) << c.name << " at " << c.dpi;
        EXPECT_EQ(size.height, c.height) << c.name << " at " << c.dpi;
    }
}
