/*
 * Checks reading a picture's declared size and loading its pixels, with files made in a temporary
 * folder for each test. The probe must succeed on a size that the full read refuses, so the same
 * oversized PNG appears in both kinds of test. Failed reads must give a null image together with a
 * reason.
 */
#include "docmaker.h"
#include "platform/imageprobe.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class ImageReading : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ImageReading, ProbeReadsTheDeclaredSizeWithoutDecoding)
{
    ASSERT_TRUE(docmaker::makeImage(path("a.png"), 120, 80, Qt::red, "PNG"));
    ASSERT_TRUE(docmaker::writeBytes(path("huge.png"), docmaker::pngDeclaring(100000, 100000)));
    const auto small = platform::probeImage(path("a.png"));
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.size, QSize(120, 80));
    EXPECT_EQ(small.format, "png");
    const auto huge = platform::probeImage(path("huge.png"));
    ASSERT_TRUE(huge.ok);
    EXPECT_EQ(huge.size, QSize(100000, 100000));
}

TEST_F(ImageReading, ReadsWholeOrShrunkPictures)
{
    ASSERT_TRUE(docmaker::makeImage(path("a.jpg"), 1600, 1200, QColor(0, 0, 200), "JPEG"));
    ASSERT_TRUE(docmaker::makeImage(path("b.png"), 300, 100, QColor(0, 150, 0), "PNG"));
    // The longer side is brought down to 400 and the shape kept: 1600 / 4 = 400 and 1200 / 4 =
    // 300.
    const auto thumb = platform::readImage(path("a.jpg"), 400);
    ASSERT_FALSE(thumb.image.isNull());
    EXPECT_EQ(thumb.image.size(), QSize(400, 300));
    // A limit of 0 means full size. PNG is lossless, so the colour can be compared exactly.
    const auto whole = platform::readImage(path("b.png"), 0);
    ASSERT_FALSE(whole.image.isNull());
    EXPECT_EQ(whole.image.size(), QSize(300, 100));
    EXPECT_EQ(whole.image.pixel(10, 10), qRgb(0, 150, 0));
}

TEST_F(ImageReading, TransparentPicturesComeOnWhite)
{
    QImage clear(10, 10, QImage::Format_ARGB32);
    // These pixels are black with zero alpha, so merely dropping the alpha would give black
    // instead of white.
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(path("clear.png")));
    const auto read = platform::readImage(path("clear.png"), 0);
    ASSERT_FALSE(read.image.isNull());
    EXPECT_EQ(read.image.pixel(5, 5), qRgb(255, 255, 255));
}

TEST_F(ImageReading, BadFilesFailWithAReasonAndBoundedMemory)
{
    ASSERT_TRUE(docmaker::writeBytes(path("empty.png"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("text.jpg"), "hello"));
    ASSERT_TRUE(docmaker::writeBytes(path("huge.png"), docmaker::pngDeclaring(100000, 100000)));
    for (const char *name : {"missing.png", "empty.png", "text.jpg", "huge.png"}) {
        for (int maxSide : {0, 500}) {
            const auto read = platform::readImage(path(name), maxSide);
            EXPECT_TRUE(read.image.isNull()) << name;
            EXPECT_FALSE(read.error.isEmpty()) << name;
        }
    }
    // Asking for a small result does not get round the limit on the declared size.
    EXPECT_TRUE(platform::readImage(path("huge.png"), 500).error.contains("too large"));
}
