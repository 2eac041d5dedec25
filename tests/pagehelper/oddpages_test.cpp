// Pages whose page tree or boxes are odd but drawable come out of the page
// helper as PDF readers show them: every page the renderer can draw, or our
// mending of the page tree finds, is counted (as many as pdfinfo counts),
// measured and drawn, at the size of the box the one page-box rule gives,
// with what is on it.

#include "pagehelper/pagehelperpool.h"
#include "support/oddpdfs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::PageHelperPool;
using platform::pagehelper::Box;
using platform::pagehelper::Shape;

namespace
{

// The square every odd page shows at its lower-left corner is there, and the
// rest of the page is white.
void expectSquareAtLowerLeft(const QImage &page)
{
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(qGray(page.pixel(2, page.height() - 3)), 0) << "the square is drawn";
    EXPECT_EQ(qGray(page.pixel(page.width() - 3, 2)), 255) << "the rest is white";
}

} // namespace

TEST(OddPages, EveryDrawablePageIsCountedMeasuredAndDrawnInItsBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PageHelperPool pool({PageHelperPool::bundledProgram(), 1, 1024});
    // Each file stands alone: one that fails does not hide the next.
    const auto check = [&](const oddpdfs::OddPdf &pdf) {
        SCOPED_TRACE(pdf.name);
        const QString path = dir.filePath(pdf.name);
        ASSERT_TRUE(pdfbombs::save(path, pdf.bytes));
        const auto count = pool.pageCount(path, {});
        ASSERT_TRUE(count.ok()) << count.message().toStdString();
        EXPECT_EQ(count.value(), pdf.counted());
        EXPECT_EQ(count.value(), oddpdfs::pdfinfoPages(path));
        // A page counted but not found is named, not drawn as another.
        for (int unfound = int(pdf.pages.size()); unfound < pdf.counted(); ++unfound) {
            const auto drawn = pool.page(path, {}, unfound, 72, 20000, nullptr, -1, Shape::Colour);
            EXPECT_FALSE(drawn.ok());
            EXPECT_EQ(drawn.error().kind, platform::ErrorKind::Damaged);
        }
        for (size_t i = 0; i < pdf.pages.size(); ++i) {
            SCOPED_TRACE(i);
            const QSize expected = pdf.pages[i];
            for (const Box box : {Box::Crop, Box::Media}) {
                const auto measured = pool.pageBox(path, {}, int(i), nullptr, -1, box);
                ASSERT_TRUE(measured.ok()) << measured.message().toStdString();
                if (box == Box::Crop) {
                    EXPECT_EQ(measured->points, QSizeF(expected));
                }
            }
            for (const Shape shape : {Shape::Colour, Shape::Grey, Shape::Bilevel}) {
                SCOPED_TRACE(int(shape));
                const auto drawn = pool.page(path, {}, int(i), 72, 20000, nullptr, -1, shape);
                ASSERT_TRUE(drawn.ok()) << drawn.message().toStdString();
                EXPECT_EQ(drawn->image.size(), expected);
                expectSquareAtLowerLeft(drawn->image);
            }
            const auto shown = pool.render(path, {}, int(i), 1000, 1000, 72);
            ASSERT_TRUE(shown.ok()) << shown.message().toStdString();
            expectSquareAtLowerLeft(shown->image);
        }
    };
    for (const oddpdfs::OddPdf &pdf : oddpdfs::all())
        check(pdf);
}
