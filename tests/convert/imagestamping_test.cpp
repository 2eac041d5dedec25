/*
 * Checks page stamping mostly by table. Each row gives a rule, size or alignment with the expected
 * answer, and a loop asks the function under test, tracing the row so that a failure names it. The
 * tests go from choosing pages and numbering them, through opacity, to the size and place of a
 * caption or watermark. The last one draws on a small page and samples pixels. No state passes
 * between the tests.
 */
#include "convert/image/naming.h"
#include "convert/image/stamping.h"

#include <gtest/gtest.h>

using namespace convert::image;

// The rows give number and position different values to show which one a rule reads. Even and odd
// go by number, while first and last go by position: number 9 at position 1 is a first page, and
// number 1 at position 2 is not. "Odd Except First Page" needs both, so number 3 is refused at
// position 1 and drawn at position 2. An unknown rule draws nothing.
TEST(ImageStamping, PageRules)
{
    struct Row {
        const char *rule;
        qint64 number, position, count;
        bool drawn;
    } rows[] = {
        {"Every Page", 4, 2, 3, true},
        {"First Page", 9, 1, 3, true},
        {"first page", 1, 2, 3, false},
        {"Last Page", 1, 3, 3, true},
        {"Last Page", 3, 2, 3, false},
        {"Even Pages", 2, 1, 3, true},
        {"Even Pages", 1, 2, 3, false},
        {"Odd Pages", 1, 2, 3, true},
        {"Odd Except First Page", 3, 1, 3, false},
        {"Odd Except First Page", 3, 2, 3, true},
        {"Every Page Except First Page", 1, 1, 3, false},
        {"Every Page Except First Page", 1, 2, 3, true},
        {"Sometimes", 1, 1, 1, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(pageRuleHolds(QString::fromLatin1(row.rule), row.number, row.position, row.count),
                  row.drawn);
    }
}

TEST(ImageStamping, RulePageNumbersCountByMode)
{
    EXPECT_EQ(nextRulePageNumber(modes::merged, 7, 0, 1), 1);
    EXPECT_EQ(nextRulePageNumber(modes::merged, 7, 1, 1), 8); // the merged document goes on
    EXPECT_EQ(nextRulePageNumber(modes::oneFile, 7, 1, 1), 1);
    // The same arguments give 8 in the text mode and 1 in the JPEG mode, so the mode alone decides
    // whether the count of 7 goes on.
    EXPECT_EQ(nextRulePageNumber(modes::text, 7, 1, 2), 8);
    EXPECT_EQ(nextRulePageNumber(modes::jpeg, 7, 1, 2), 1);
}

TEST(ImageStamping, OpaqueOnlyInTiffModesBelowLzw)
{
    // 4 and 5 pin the boundary in a TIFF mode, and the JPEG row shows that a low value is not
    // enough without such a mode.
    EXPECT_TRUE(opaqueStamps(modes::singleTiff, 4));
    EXPECT_TRUE(opaqueStamps(modes::merged, 1));
    EXPECT_FALSE(opaqueStamps(modes::singleTiff, 5));
    EXPECT_FALSE(opaqueStamps(modes::singleTiff, 55));
    EXPECT_FALSE(opaqueStamps(modes::jpeg, 4));
}

TEST(ImageStamping, CaptionPositions)
{
    // Page 1000 x 800; text 200 wide, block 60 high, ascent 16, size 20.
    const TextMetrics text{200, 60, 16.0, 20.0};
    struct Row {
        const char *alignment;
        double x, y;
    } rows[] = {
        {"Top Left", 1, 16},     {"Top Middle", 400, 16},     {"Top Right", 795, 16},
        {"Center Left", 1, 392}, {"Center Middle", 400, 392}, {"Center Right", 795, 392},
        {"Bottom Left", 1, 751}, {"Bottom Middle", 400, 751}, {"bottom right", 795, 751},
        {"Diagonal", 490, 392},  {"Elsewhere", 0, 0},
    };
    // Right-hand x is 1000 - 200 - 5 = 795 and middle x is (1000 - 200) / 2 = 400. The lower-case
    // "bottom right" must land where the others in its row and column do, so case does not matter,
    // and an unknown alignment gives the origin.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.alignment);
        EXPECT_EQ(captionPosition(QString::fromLatin1(row.alignment), 1000, 800, text),
                  QPointF(row.x, row.y));
    }
}

TEST(ImageStamping, WatermarkSizesFitTheirShareAndNeverGrow)
{
    // An index from 3 to 7 here is a share in tenths of the page. Index 5 gives a 500 x 500 box,
    // so 1200 x 900 shrinks to 500 x 375 while 400 x 300 stays. Index 10 is the exception to never
    // growing: it takes the page's size and drops the mark's proportions. Indexes 0 and 11 keep
    // the mark's own size.
    struct Row {
        qint64 index;
        QSize page, mark, want;
    } rows[] = {
        {0, {1000, 1000}, {1200, 900}, {1200, 900}},
        {5, {1000, 1000}, {400, 300}, {400, 300}},
        {5, {1000, 1000}, {1200, 900}, {500, 375}},
        {3, {1000, 1000}, {500, 20}, {300, 12}}, // wide and low: bound by width
        {7, {1000, 90}, {100, 100}, {62, 62}},   // 0.7 x 90 truncates to 62
        {10, {640, 480}, {10, 10}, {640, 480}},
        {11, {640, 480}, {10, 20}, {10, 20}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(watermarkSize(row.index, row.page, row.mark), row.want);
    }
}

TEST(ImageStamping, WatermarkPositions)
{
    // The point is the mark's top left corner, with no margin: right is 1000 - 200 = 800 and
    // bottom is 800 - 100 = 700.
    const QSize page(1000, 800), mark(200, 100);
    struct Row {
        const char *alignment;
        double x, y;
    } rows[] = {
        {"Top Left", 0, 0},      {"Top Middle", 400, 0},      {"Top Right", 800, 0},
        {"Center Left", 0, 350}, {"Center Middle", 400, 350}, {"Center Right", 800, 350},
        {"Bottom Left", 0, 700}, {"Bottom Middle", 400, 700}, {"Bottom Right", 800, 700},
        {"None of these", 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.alignment);
        EXPECT_EQ(watermarkPosition(QString::fromLatin1(row.alignment), page, mark), QPointF(row.x, row.y));
    }
}

TEST(ImageStamping, DrawingMarksThePlaceAndOpaqueIgnoresTransparency)
{
    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    QImage mark(40, 40, QImage::Format_RGB32);
    mark.fill(Qt::blue);
    Watermark watermark{mark, QStringLiteral("Bottom Right"), 0, 50, 0, 0};
    const QImage half = drawWatermark(page, watermark, false);
    const QImage full = drawWatermark(page, watermark, true);
    // The 40 x 40 mark in the bottom right corner covers x 360 to 399 and y 260 to 299, so this
    // samples its middle.
    EXPECT_EQ(full.pixelColor(380, 280), QColor(Qt::blue));
    EXPECT_EQ(full.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_GT(half.pixelColor(380, 280).red(), 100); // blue blended with white
    // Blue and white both have a full blue channel, so blending leaves it at 255 and only red and
    // green show the transparency.
    EXPECT_EQ(half.pixelColor(380, 280).blue(), 255);

    Caption caption{QStringLiteral("MARK"),
                    QStringLiteral("Top Left"),
                    QStringLiteral("DejaVu Sans"),
                    40,
                    QColor(Qt::red),
                    0,
                    0,
                    0};
    const QImage captioned = drawCaption(page, caption, false);
    // Only pure red is counted, since smoothed glyph edges mix with white. The low bound of 50
    // keeps the test from depending on exact glyph shapes.
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            red += captioned.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 50);
    EXPECT_EQ(captioned.pixelColor(300, 200), QColor(Qt::white));
}
