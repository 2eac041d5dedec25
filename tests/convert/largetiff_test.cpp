/*
 * Checks the loading of one page of a TIFF file under a limit on its longer side. Each test makes
 * its files with docmaker in the fixture's folder, loads a page by number, and looks at its size,
 * its first pixel or its failure.
 */
#include "convert/largetiff.h"
#include "lists/docmaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using docmaker::TiffPageSpec;

// gtest builds a new fixture for each test, so each gets its own folder, removed when the test
// ends.
class LargeTiff : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(LargeTiff, PagesWithinTheLimitComeWholeLargerOnesShrinkToIt)
{
    ASSERT_TRUE(docmaker::makeTiff(path("exact.tif"), {TiffPageSpec{.width = 300, .height = 300}}));
    ASSERT_TRUE(docmaker::makeTiff(path("wider.tif"), {TiffPageSpec{.width = 301, .height = 300}}));
    ASSERT_TRUE(docmaker::makeTiff(path("tall.tif"), {TiffPageSpec{.width = 200, .height = 900}}));
    EXPECT_EQ(largetiff::loadtiff(path("exact.tif"), 300, 1).image.size(), QSize(300, 300));
    // The width shrinks from 301 to 300 and the height follows: 300 x 300 / 301 is 299.003, so
    // 299.
    EXPECT_EQ(largetiff::loadtiff(path("wider.tif"), 300, 1).image.size(), QSize(300, 299));
    // Here the height is the longer side: 200 x 300 / 900 is 66.7, rounded to 67 and not cut to
    // 66.
    EXPECT_EQ(largetiff::loadtiff(path("tall.tif"), 300, 1).image.size(), QSize(67, 300));
    EXPECT_EQ(largetiff::loadtiff(path("tall.tif"), 20000, 1).image.size(), QSize(200, 900));
}

TEST_F(LargeTiff, PageNumbersCountFromOne)
{
    std::vector<TiffPageSpec> pages(3);
    pages[0].colour = Qt::red;
    pages[1].colour = Qt::green;
    pages[2].colour = Qt::blue;
    ASSERT_TRUE(docmaker::makeTiff(path("three.tif"), pages));
    EXPECT_EQ(largetiff::loadtiff(path("three.tif"), 5000, 1).image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(largetiff::loadtiff(path("three.tif"), 5000, 3).image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_FALSE(largetiff::loadtiff(path("three.tif"), 5000, 4).ok());
    EXPECT_FALSE(largetiff::loadtiff(path("three.tif"), 5000, 0).ok());
}

// A failed read never hands back the page of the file read before it.
TEST_F(LargeTiff, AFailureAfterALargePageGivesNoPictureOfTheEarlierFile)
{
    // At 6000 wide the page is over the limit of 5000, so the first load has to shrink it.
    ASSERT_TRUE(docmaker::makeTiff(path("big.tif"), {TiffPageSpec{.width = 6000, .height = 500}}));
    // The bytes open like a little-endian TIFF but hold no page.
    ASSERT_TRUE(docmaker::writeBytes(path("broken.tif"), "II*\0garbage"));
    ASSERT_TRUE(largetiff::loadtiff(path("big.tif"), 5000, 1).ok());
    const auto failed = largetiff::loadtiff(path("broken.tif"), 5000, 1);
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.image.isNull());
    EXPECT_STREQ(largetiff::unreadableMessage, "Unable to Read Image");
}
