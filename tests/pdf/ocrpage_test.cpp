/*
 * Draws text into an image and expects ocrpage to read it back, with an empty result for a blank
 * or null image.
 */
#include "pdf/ocrpage.h"

#include "platform/ocr.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

TEST(OcrPage, RecognisesRenderedLinesAndNothingOnABlankPage)
{
    if (!platform::ocr::available())
        GTEST_SKIP() << "no English recognition data on this machine";
    QImage page(1200, 500, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block destroys the painter, ending its work on the page before the image is
        // read.
        QPainter painter(&page);
        QFont font("DejaVu Sans");
        font.setPixelSize(60);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(60, 150), "Quarterly report");
        painter.drawText(QPointF(60, 350), "Seven hundred");
    }
    // The baselines lie 200 pixels apart, yet just one newline is expected between the lines.
    EXPECT_EQ(qpdfencryptor::ocrpage(page, 300), "Quarterly report\nSeven hundred");

    QImage blank(600, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(qpdfencryptor::ocrpage(blank, 300), "");
    EXPECT_EQ(qpdfencryptor::ocrpage(QImage(), 300), "");
}
