/*
 * Checks planResize, which works out a page's new size from the resize options and resolutions,
 * resizeLine, which puts that plan into a status line, and resample, which carries a size out on a
 * picture. The plan says whether it is worth a line (reported) and whether its size can be used
 * (usable); the two are independent, and the tests check them apart. Most sizes are tables of
 * numbers worked out beforehand, for the current rules and for the earlier ones.
 */
#include "convert/image/resize.h"

#include <gtest/gtest.h>
#include <limits>

using convert::image::planResize;
using convert::image::ResizeOptions;

namespace
{

// The options and the page of one row, then the size wanted and whether the plan asks for a status
// line. Fields a method does not use are 0 or empty.
struct ResizeRow {
    const char *method;
    qint64 width, height; // the page
    qint64 percentage;
    qint64 pixelWidth, pixelHeight;
    const char *paper;
    qint64 runDpi, pageDpi;
    qint64 wantWidth, wantHeight;
    bool reported;
};

} // namespace

TEST(ImageResize, TheMethodsGiveTheirSizesAndLines)
{
    // Sizes are rounded to the nearest pixel: 33 percent of 2480x3508 is 818.4x1157.64, so
    // 818x1158. A4 at 300 dpi is 2480x3508 and turns with a landscape page, while a square page
    // gets it upright. A single pixel target keeps the proportions and does not enlarge; two
    // targets are taken as they are, even when larger. In the 100x126 row the exact height is
    // 94.5, which would go up to 95; the ratio held in 32 bits lands just below and gives 94.
    const ResizeRow rows[] = {
        {"3/4x", 2480, 3508, 0, 0, 0, "", 0, 0, 1860, 2631, true},
        {"1/3x", 2480, 3508, 0, 0, 0, "", 0, 0, 827, 1169, true},
        {"1.2x", 2480, 3508, 0, 0, 0, "", 0, 0, 2976, 4210, true},
        {"2x", 2480, 3508, 0, 0, 0, "", 0, 0, 4960, 7016, true},
        {"1/2x", 2481, 3508, 0, 0, 0, "", 0, 0, 1241, 1754, true}, // a half goes up
        {"By Percentage", 2480, 3508, 33, 0, 0, "", 0, 0, 818, 1158, true},
        {"by percentage", 2480, 3508, 100, 0, 0, "", 0, 0, 2480, 3508, true},
        {"By Paper Size", 1000, 1500, 0, 0, 0, "A4", 300, 72, 2480, 3508, true},
        {"By Paper Size", 1500, 1000, 0, 0, 0, "A4", 300, 72, 3508, 2480, true},
        {"By Paper Size", 1200, 1200, 0, 0, 0, "A4", 300, 72, 2480, 3508, true},
        {"By Paper Size", 1000, 1500, 0, 0, 0, "Letter", 0, 150, 1275, 1650, true},
        {"By Paper Size", 1000, 1500, 0, 0, 0, "as is", 300, 72, 1000, 1500, false},
        {"Downsize by Pixels", 2480, 3508, 0, 1000, 0, "", 0, 0, 1000, 1415, true},
        {"Downsize By Pixels", 2480, 3508, 0, 0, 1000, "", 0, 0, 707, 1000, true},
        {"Downsize By Pixels", 2480, 3508, 0, 1000, 1000, "", 0, 0, 1000, 1000, true},
        {"Downsize By Pixels", 2480, 3508, 0, 5000, 0, "", 0, 0, 2480, 3508, true},
        {"Downsize By Pixels", 2480, 3508, 0, 5000, 6000, "", 0, 0, 5000, 6000, true},
        {"Downsize By Pixels", 2480, 3508, 0, 0, 0, "", 0, 0, 2480, 3508, true},
        {"Downsize By Pixels", 3508, 2480, 0, 1000, 0, "", 0, 0, 1000, 707, true},
        {"Downsize By Pixels", 100, 126, 0, 75, 0, "", 0, 0, 75, 94, true}, // 32-bit ratio
        {"As Is", 640, 480, 0, 0, 0, "", 0, 0, 640, 480, false},
        {"Sideways", 640, 480, 0, 0, 0, "", 0, 0, 640, 480, false},
    };
    for (const ResizeRow &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.width) + "x" +
                     std::to_string(row.height));
        ResizeOptions options;
        options.method = QString::fromLatin1(row.method);
        options.percentage = row.percentage;
        options.pixelWidth = row.pixelWidth;
        options.pixelHeight = row.pixelHeight;
        options.paperSize = QString::fromLatin1(row.paper);
        // A run resolution of 0 leaves the page's own in force: Letter at 150 dpi is 1275x1650.
        options.dotsPerInch = row.runDpi;
        const auto plan = planResize(row.width, row.height, options, row.pageDpi);
        EXPECT_EQ(plan.width, row.wantWidth);
        EXPECT_EQ(plan.height, row.wantHeight);
        EXPECT_EQ(plan.reported, row.reported);
        EXPECT_TRUE(plan.usable);
    }
}

TEST(ImageResize, SizesWithoutPixelsKeepThePageAndSaySo)
{
    // Each row asks for a size that has no pixels: zero percent, negative targets, a paper without
    // a name, and a paper with no resolution to turn it into pixels.
    struct Row {
        const char *method;
        qint64 percentage, pixelWidth, pixelHeight;
        const char *paper;
        qint64 runDpi;
    } rows[] = {
        {"By Percentage", 0, 0, 0, "", 0},        {"Downsize By Pixels", 0, -5, 0, "", 0},
        {"Downsize By Pixels", 0, -5, -5, "", 0}, {"By Paper Size", 0, 0, 0, "", 300}, // the list's empty row
        {"By Paper Size", 0, 0, 0, "A4", 0},                                           // no resolution at all
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        // The values go in by position, and ResizeOptions has the paper size between the
        // percentage and the pixel targets, unlike Row.
        ResizeOptions options{QString::fromLatin1(row.method),
                              row.percentage,
                              QString::fromLatin1(row.paper),
                              row.pixelWidth,
                              row.pixelHeight,
                              row.runDpi};
        // The page's resolution is 0 as well, so the A4 row has none to fall back on.
        const auto plan = planResize(800, 600, options, 0);
        EXPECT_FALSE(plan.usable);
        const QString line = convert::image::resizeLine(QStringLiteral("scan.tif"), 800, 600, plan);
        EXPECT_TRUE(line.startsWith(QStringLiteral("Resizing scan.tif to "))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("keeps its size of 800x600"))) << line.toStdString();
    }
}

// A resize that ends at the same size, such as 100 percent, still names both sizes; a method that
// does not resize gives an empty line.
TEST(ImageResize, TheStatusLineNamesBothSizes)
{
    ResizeOptions options;
    options.method = QStringLiteral("By Percentage");
    options.percentage = 100;
    const auto plan = planResize(2480, 3508, options, 0);
    EXPECT_EQ(convert::image::resizeLine(QStringLiteral("a.pdf"), 2480, 3508, plan),
              QStringLiteral("Resizing a.pdf from 2480x3508 to 2480x3508"));
    // The percentage is still 100 here and has no effect, because the method decides.
    options.method = QStringLiteral("As Is");
    EXPECT_EQ(
        convert::image::resizeLine(QStringLiteral("a.pdf"), 2480, 3508, planResize(2480, 3508, options, 0)),
        QString());
}

TEST(ImageResize, ResamplingGivesTheSizeOnWhite)
{
    // Fully transparent, so white in the result can come only from the background laid under it.
    // The target doubles the width and halves the height: the size asked for wins over the
    // proportions.
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QImage out = convert::image::resample(clear, 80, 15);
    EXPECT_EQ(out.size(), QSize(80, 15));
    EXPECT_FALSE(out.hasAlphaChannel());
    EXPECT_EQ(out.pixelColor(10, 10), QColor(Qt::white));
}

// The earlier form's rules: paper points as pixels, the zoom on the pixel
// target; the rounding is the same in both forms (halves away from zero).
TEST(ImageResize, TheEarlierRulesGiveTheirSizes)
{
    // A target height of 400 for 612x792 gives 309x400, and zoom 3 makes that 927x1200. 20000
    // times zoom 10 is computed but too large to use, and a product that does not fit in 64 bits
    // stays at the largest value instead of wrapping. The expected sizes are checked for unusable
    // plans too.
    struct Row {
        const char *method;
        qint64 width, height, pixelWidth, pixelHeight, zoom;
        const char *paper;
        qint64 wantWidth, wantHeight;
        bool usable;
    } rows[] = {
        {"3/4x", 612, 792, 0, 0, 1, "", 459, 594, true},
        {"1/4x", 6, 10, 0, 0, 1, "", 2, 3, true}, // 1.5 and 2.5 both go up
        {"Downsize By Pixels", 612, 792, 0, 400, 1, "", 309, 400, true},
        {"Downsize By Pixels", 612, 792, 800, 600, 2, "", 1600, 1200, true},
        {"Downsize By Pixels", 612, 792, 0, 400, 3, "", 927, 1200, true},
        {"By Paper Size", 612, 792, 0, 0, 2, "A4", 595, 842, true}, // the zoom is the pixel rule's only
        {"By Paper Size", 792, 612, 0, 0, 1, "a4", 842, 595, true},
        {"By Paper Size", 612, 792, 0, 0, 1, "", 0, 0, false}, // the paper list's empty row
        {"Downsize By Pixels", 612, 792, 20000, 20000, 10, "", 200000, 200000, false},
        {"Downsize By Pixels", 612, 792, 800, 600, 0, "", 0, 0, false},
        {"Downsize By Pixels", 612, 792, 800, std::numeric_limits<qint64>::max(), 10, "", 8000,
         std::numeric_limits<qint64>::max(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.paper + " zoom " + std::to_string(row.zoom));
        ResizeOptions options;
        options.method = QString::fromLatin1(row.method);
        options.pixelWidth = row.pixelWidth;
        options.pixelHeight = row.pixelHeight;
        options.paperSize = QString::fromLatin1(row.paper);
        options.dotsPerInch = 300; // the paper's points win over it
        options.paperInPoints = true;
        options.downsizeZoom = row.zoom;
        const auto plan = planResize(row.width, row.height, options, 72);
        EXPECT_EQ(plan.width, row.wantWidth);
        EXPECT_EQ(plan.height, row.wantHeight);
        // Even a plan that cannot be used asks for its line.
        EXPECT_TRUE(plan.reported);
        EXPECT_EQ(plan.usable, row.usable);
    }
}
