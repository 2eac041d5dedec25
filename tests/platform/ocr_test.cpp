#include "platform/ocr.h"

#include <QFont>
#include <QPainter>
#include <QtConcurrent>
#include <gtest/gtest.h>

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
    const QList<QString> texts = QtConcurrent::blockingMapped(
        &pool, QList<int>{300, 300, 300, 300},
        [&page](int dpi) { return platform::ocr::recognize(page, dpi); });
    for (const QString &text : texts)
        EXPECT_EQ(text, QStringLiteral("Parallel pages"));
}
