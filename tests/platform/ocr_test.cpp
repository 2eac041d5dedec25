#include "platform/ocr.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QtConcurrent>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// A page at 300 dpi with the given lines in a large plain face, one per band.
QImage pageWithLines(const QStringList &lines)
{
    QImage page(1700, 300 + 160 * lines.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(120, 200 + 160 * i, lines[i]);
    return page;
}

} // namespace

TEST(Ocr, RecognisesLinesInOrderJoinedWithoutATrailingLineEnd)
{
    ASSERT_TRUE(platform::ocr::available());
    const QString text = platform::ocr::recognize(
        pageWithLines({QStringLiteral("QUARTERLY REPORT"), QStringLiteral("Seven apples"),
                       QStringLiteral("Harbour lights")}),
        300);
    EXPECT_EQ(text, QStringLiteral("QUARTERLY REPORT\nSeven apples\nHarbour lights"));
}

TEST(Ocr, BlankOrEmptyPicturesGiveNoText)
{
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(platform::ocr::recognize(blank, 300), QString());
    EXPECT_EQ(platform::ocr::recognize(QImage(), 300), QString());
}

TEST(Ocr, PagesRecogniseOnSeveralThreadsAtOnce)
{
    const QImage page = pageWithLines({QStringLiteral("Parallel pages")});
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    const QList<QString> texts =
        QtConcurrent::blockingMapped(&pool, QList<int>{300, 300, 300, 300},
                                     [&page](int dpi) { return platform::ocr::recognize(page, dpi); });
    for (const QString &text : texts)
        EXPECT_EQ(text, QStringLiteral("Parallel pages"));
}

// A recognising thread runs tesseract's OpenMP teams alone, whatever the
// environment says: the run's own threads already take the cores.
TEST(Ocr, RecognitionStartsNoThreadsOfItsOwn)
{
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const QImage page = pageWithLines({QStringLiteral("Seven apples"), QStringLiteral("Harbour lights")});
    const qsizetype before = threads();
    qsizetype during = 0;
    QString text;
    std::thread reader([&] {
        text = platform::ocr::recognize(page, 300);
        during = threads();
    });
    reader.join();
    EXPECT_EQ(text, QStringLiteral("Seven apples\nHarbour lights"));
    EXPECT_EQ(during, before + 1); // the reader itself
}

// A large two-tone page (over 100 million pixels) is read 1 bit a pixel, not
// as its grey copy (105 MB here, which the recogniser copies again), whichever
// of its two colours is white.
TEST(Ocr, ALargeTwoTonePageIsReadWithoutAGreyCopy)
{
    const QImage lines = pageWithLines({QStringLiteral("Harbour lights")})
                             .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const int white = qGray(lines.color(0)) >= 128 ? 0 : 1;
    QImage page(10240, 10240, QImage::Format_Mono);
    page.setColorTable(lines.colorTable());
    page.fill(white);
    for (int y = 0; y < lines.height(); ++y)
        std::memcpy(page.scanLine(5000 + y) + 400, lines.constScanLine(y), size_t(lines.bytesPerLine()));
    QImage reversed = page;
    reversed.invertPixels();
    reversed.setColorTable({page.color(1), page.color(0)});
    const std::pair<const char *, QImage> pages[] = {
        {"as drawn", page},
        {"reversed table", reversed},
    };
    for (const auto &[name, picture] : pages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::restartPeakMemory());
        const qint64 before = testsupport::peakMemoryMb();
        EXPECT_EQ(platform::ocr::recognize(picture, 300), QStringLiteral("Harbour lights"));
        // The grey copy and the recogniser's own copy of it took over 500 MB;
        // the 1-bit page takes a few tens, more under a checked build.
        EXPECT_LT(testsupport::peakMemoryMb() - before, 200) << "MB";
    }
}
