/*
 * Runs tables of inputs through the pure functions that size and place pages, watermarks and
 * captions, and compares exact results. Sizes and points are whole numbers while pages and factors
 * are fractional, so many rows exist to fix where a result is cut down and where it is rounded.
 * The tests share no state and can run in any order. A failing row prints its key, such as the
 * method, position or rotation. The last test checks two matrices against each other's corners
 * instead of against stored matrices.
 */
#include "pdf/pagegeometry.h"

#include <gtest/gtest.h>

using namespace PDFCaption;

TEST(PageGeometry, FileKindByExtension)
{
    // Case is ignored and spellings of one format fold into one kind, so JPEG, Jpe and JFIF all
    // give "jpg". A path without an extension and an extension not in the set both give "unknown".
    const struct {
        const char *path, *kind;
    } cases[] = {
        {"/a/scan.JPEG", "jpg"}, {"/a/scan.Jpe", "jpg"},        {"/a/scan.JFIF", "jpg"},
        {"/a/scan.tiff", "tif"}, {"/a/x.TIF", "tif"},           {"/a/x.png", "png"},
        {"/a/x.Pdf", "pdf"},     {"/a/noextension", "unknown"}, {"/a/x.heic", "unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getfiletype(QString::fromUtf8(c.path)), QString::fromUtf8(c.kind)) << c.path;
}

TEST(PageGeometry, ResizingMethods)
{
    // 29 percent of 100 x 200 must be 28 x 57, not 29 x 58: the fractional product falls just
    // short and is cut down, as 151.5 becomes 151 at 1.5x. A4 turns to 842 x 595 for a wide page,
    // while a square one gets it upright. For pixels, a height of 0 follows the ratio (2000 x 1000
    // to 500 x 250), and keeping the ratio takes the tighter side: 500 x 200 gives 400 x 200. An
    // unknown method leaves the size alone.
    const struct {
        QSize own;
        ResizeRequest r;
        QSize expected;
    } cases[] = {
        {{100, 200}, {"By Percentage", 0, 0, 29, "", false}, {28, 57}},
        {{2000, 1000}, {"by percentage", 0, 0, 33, "", false}, {660, 330}},
        {{2000, 1000}, {"By Percentage", 0, 0, 0, "", false}, {0, 0}},
        {{2000, 1000}, {"1/3x", 0, 0, 0, "", false}, {666, 333}},
        {{2000, 1000}, {"3/4x", 0, 0, 0, "", false}, {1500, 750}},
        {{2000, 1000}, {"2x", 0, 0, 0, "", false}, {4000, 2000}},
        {{101, 51}, {"1.5x", 0, 0, 0, "", false}, {151, 76}},
        {{2000, 1000}, {"By Paper Size", 0, 0, 0, "A4", false}, {842, 595}},
        {{1000, 2000}, {"By Paper Size", 0, 0, 0, "A4", false}, {595, 842}},
        {{1000, 1000}, {"By Paper Size", 0, 0, 0, "A4", false}, {595, 842}},
        {{1000, 2000}, {"By Paper Size", 0, 0, 0, "As Is", false}, {1000, 2000}},
        {{1000, 2000}, {"By Paper Size", 0, 0, 0, "", false}, {0, 0}},
        {{2000, 1000}, {"Downsize by Pixels", 500, 0, 0, "", false}, {500, 250}},
        {{400, 300}, {"Downsize by Pixels", 500, 0, 0, "", false}, {400, 300}},
        {{100, 100}, {"Downsize by Pixels", 500, 500, 0, "", false}, {500, 500}},
        {{2000, 1000}, {"Downsize by Pixels", 500, 200, 0, "", true}, {400, 200}},
        {{600, 800}, {"Downsize by Pixels", 300, 0, 0, "", true}, {300, 400}},
        {{600, 800}, {"Downsize by Pixels", 1000, 1000, 0, "", true}, {600, 800}},
        {{600, 800}, {"As Is", 0, 0, 0, "", false}, {600, 800}},
        {{600, 800}, {"sideways", 0, 0, 0, "", false}, {600, 800}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resizedsize(c.own, c.r), c.expected) << c.r.method.toStdString() << " " << c.own.width();
}

TEST(PageGeometry, WatermarkSizes)
{
    // The limit is cut to whole points and the other side is rounded: 10 percent of 612 is 61, and
    // 61 x 0.4 = 24.4 gives 24, while 39.6 gives 40. A smaller picture is not enlarged, and an
    // unlisted row keeps the picture's size.
    const struct {
        QSize picture;
        QSizeF page;
        const char *row;
        QSize expected;
    } cases[] = {
        {{200, 100}, {612, 792}, "As Is", {200, 100}},
        {{1000, 400}, {612, 792}, "Not More than 10% of the Page", {61, 24}},
        {{100, 1000}, {612, 792}, "Not More than 50% of the Page", {40, 396}},
        {{1000, 2000}, {612, 792}, "not more than 50% of the page", {198, 396}},
        {{50, 20}, {612, 792}, "Not More than 10% of the Page", {50, 20}},
        {{60, 30}, {600, 800}, "Not More than 10% of the Page", {60, 30}},
        {{1000, 10}, {90, 792}, "Not More than 70% of the Page", {62, 1}},
        {{30, 40}, {612.5, 792.9}, "Same Size As Page", {612, 792}},
        {{30, 40}, {612, 792}, "Not More than 15% of the Page", {30, 40}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(watermarksize(c.picture, c.page, QString::fromUtf8(c.row)), c.expected) << c.row;
}

TEST(PageGeometry, WatermarkPositions)
{
    // Right and bottom keep 5 points free: 612 - 200 - 5 = 407 and 792 - 100 - 5 = 687. A picture
    // larger than the page is still centred, so (612 - 700) / 2 gives -44.
    const struct {
        const char *position;
        QSizeF page;
        QSize drawn;
        QPoint expected;
    } cases[] = {
        {"Top Middle", {612, 792}, {200, 100}, {206, 1}},
        {"Bottom Right", {612, 792}, {200, 100}, {407, 687}},
        {"center middle", {612, 792}, {200, 100}, {206, 346}},
        {"Center Right", {612.5, 792.9}, {200, 100}, {407, 346}},
        {"Top Left", {612, 792}, {200, 100}, {5, 1}},
        {"Bottom Left", {612, 792}, {200, 100}, {5, 687}},
        {"Center Middle", {612, 792}, {700, 900}, {-44, -54}},
        {"Diagonal", {612, 792}, {200, 100}, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(watermarkposition(QString::fromUtf8(c.position), c.page, c.drawn), c.expected)
            << c.position;
}

TEST(PageGeometry, CaptionPositions)
{
    // Diagonal gives the middle of the page, without regard to the text's size. Centred text
    // starts at (612.5 - 100) / 2 = 256.25, cut to 256.
    const struct {
        const char *position;
        QSizeF page, text;
        QPoint expected;
    } cases[] = {
        {"Diagonal", {612, 792}, {100, 20}, {306, 396}},
        {"Top Left", {612, 792}, {100, 20}, {5, 13}},
        {"Bottom Right", {612, 792}, {100, 20}, {507, 788}},
        {"Center Middle", {612.5, 792}, {100, 20}, {256, 391}},
        {"top middle", {612, 792}, {100, 20}, {256, 13}},
        {"None", {612, 792}, {100, 20}, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(captionposition(QString::fromUtf8(c.position), c.page, c.text), c.expected) << c.position;
}

TEST(PageGeometry, PlacementShowsThePageUprightInTheNewBox)
{
    // The page's shown top-left corner must land at the new box's top-left,
    // its shown bottom-right at the box's bottom-right, for every rotation,
    // also when the media box does not start at the origin.
    const QRectF box(10, 20, 600, 800); // user space: x 10..610, y 20..820
    // User space has y pointing up and a page's rotation turns it clockwise, so at 90 the box's
    // lower left corner, (10, 20), is the one shown at the top left.
    const struct {
        int rotate;
        QPointF shownTopLeft, shownBottomRight; // in user space
    } cases[] = {
        {0, {10, 820}, {610, 20}},
        {90, {10, 20}, {610, 820}},
        {180, {610, 20}, {10, 820}},
        {270, {610, 820}, {10, 20}},
    };
    for (const auto &c : cases) {
        // A quarter turn swaps the sides: the 600 x 800 box is shown as 800 x 600.
        const QSizeF shown = c.rotate % 180 ? QSizeF(800, 600) : QSizeF(600, 800);
        const QSizeF target = shown / 2;
        const QTransform m = qpdfencryptor::pageplacement(box, c.rotate, target);
        EXPECT_EQ(m.map(c.shownTopLeft), QPointF(0, target.height())) << c.rotate;
        EXPECT_EQ(m.map(c.shownBottomRight), QPointF(target.width(), 0)) << c.rotate;
        // This matrix goes the other way, from the shown page at full size back to user space, so
        // the shown top left must return to the corner it came from.
        const QTransform back = qpdfencryptor::shownplacement(box, c.rotate);
        EXPECT_EQ(back.map(QPointF(0, shown.height())), c.shownTopLeft) << c.rotate;
    }
}
