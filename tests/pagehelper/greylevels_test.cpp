// The helper's grey and 1-bit pages hold, pixel for pixel, what Qt's own
// conversion to grey (and the writers' cut of it at 128) gives the same page.

#include "greylevels.h"

#include <QColorSpace>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

// Compares every pixel of the helper's grey and 1-bit pages of `page` with
// Qt's grey; the 1-bit page's padding must be clear (the memory it is made
// in may hold an earlier page).
void expectQtsLevels(const QImage &page)
{
    const QImage expected = page.convertToFormat(QImage::Format_Grayscale8);
    const QImage grey = pagehelper::greyPage(page);
    const QImage bits = pagehelper::oneBitPage(page, 128);
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(grey.size(), page.size());
    ASSERT_EQ(bits.format(), QImage::Format_Mono);
    ASSERT_EQ(bits.size(), page.size());
    EXPECT_EQ(bits.colorTable(), (QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}));
    const int width = page.width();
    int greyWrong = 0, bitsWrong = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar *want = expected.constScanLine(y);
        const uchar *got = grey.constScanLine(y);
        if (std::memcmp(want, got, size_t(width)) != 0)
            ++greyWrong;
        const uchar *row = bits.constScanLine(y);
        for (int x = 0; x < width; ++x)
            if (bool(row[x >> 3] & (0x80 >> (x & 7))) != (want[x] < 128))
                ++bitsWrong;
        for (int x = width; x < bits.bytesPerLine() * 8; ++x)
            if (row[x >> 3] & (0x80 >> (x & 7)))
                ++bitsWrong;
    }
    EXPECT_EQ(greyWrong, 0) << "rows whose grey levels differ from Qt's";
    EXPECT_EQ(bitsWrong, 0) << "bits that differ from Qt's grey cut at 128";
}

QImage filled(QSize size, QImage::Format format, const std::function<QRgb(int, int)> &pixel)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = pixel(x, y);
    }
    return image;
}

} // namespace

// Every one of the 2^24 colours, in the layout the renderer gives pages.
TEST(GreyLevels, EveryColourGetsQtsGreyLevel)
{
    expectQtsLevels(filled(QSize(4096, 4096), QImage::Format_RGB32,
                           [](int x, int y) { return 0xff000000u | quint32(y) << 12 | quint32(x); }));
}

// Pages as they come: runs of one colour, colours met again and again in an
// order the table's slots collide in, widths that leave part of a byte, pixels
// with alpha, a colour space of their own, and formats Qt converts whole.
TEST(GreyLevels, PagesOfEveryKindGetQtsGreyLevels)
{
    const auto text = [](int x, int y) -> QRgb {
        if ((x / 7 + y / 5) % 3 == 0)
            return qRgb(255, 255, 255);
        const quint32 h = (quint32(x) * 73856093u) ^ (quint32(y) * 19349663u);
        return qRgb(int(h % 7) * 40, int(h % 5) * 60, int((h >> 8) % 256));
    };
    const auto translucent = [](int x, int y) -> QRgb {
        const int a = (x * 7 + y) % 256;
        return qRgba(((x * 3) % 256) * a / 255, ((y * 5) % 256) * a / 255, ((x + y) % 256) * a / 255, a);
    };
    struct Case {
        const char *name;
        QImage page;
    };
    QImage p3 = filled(QSize(333, 97), QImage::Format_RGB32,
                       [](int x, int y) { return qRgb(x % 256, (y * 3) % 256, (x * y) % 256); });
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const Case cases[] = {
        {"runs and repeats", filled(QSize(2551, 61), QImage::Format_RGB32, text)},
        {"one pixel",
         filled(QSize(1, 1), QImage::Format_RGB32, [](int, int) { return qRgb(127, 128, 129); })},
        {"unpremultiplied alpha",
         filled(QSize(301, 203), QImage::Format_ARGB32,
                [](int x, int y) { return qRgba(x % 256, y % 256, 90, (x + y) % 256); })},
        {"premultiplied alpha", filled(QSize(301, 203), QImage::Format_ARGB32_Premultiplied, translucent)},
        {"colour space of its own", p3},
        {"three bytes a pixel",
         filled(QSize(203, 77), QImage::Format_RGB32, text).convertToFormat(QImage::Format_RGB888)},
        {"grey already",
         filled(QSize(203, 77), QImage::Format_RGB32, text).convertToFormat(QImage::Format_Grayscale8)},
        {"colour table",
         filled(QSize(203, 77), QImage::Format_RGB32, text).convertToFormat(QImage::Format_Indexed8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectQtsLevels(c.page);
    }
}
