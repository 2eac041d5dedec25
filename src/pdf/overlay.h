#pragma once

// The caption and the watermark drawn as a one-page PDF of a page's shown size,
// to be laid over that page: text stays text, the picture keeps its pixels.
// Drawn at 72 units per inch, y downward from the shown top edge, positions by
// the rules of pagegeometry.h.
//
// Any thread may call; nothing is kept between calls. An empty answer means the
// page is too small or too large to carry a stamp (under 1 or over 32767
// points a side), or there is nothing to draw.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace PDFCaption
{

struct CaptionStyle {
    QString text;
    QString position; // a row of the Position list
    QString fontname;
    QColor colour;
    qint64 size = 12;        // points
    qint64 transparency = 0; // percent: 0 opaque, 100 nothing
    qint64 xoffset = 0;      // points, rightward
    qint64 yoffset = 0;      // points, downward
};

struct WatermarkStyle {
    QString position; // a row of the Position list
    QString sizerow;  // a row of the Watermark size list
    qint64 transparency = 0;
    qint64 xoffset = 0;
    qint64 yoffset = 0;
};

QByteArray captionoverlay(const QSizeF &shownPage, const CaptionStyle &style);
QByteArray watermarkoverlay(const QSizeF &shownPage, const QImage &picture, const WatermarkStyle &style);

// Whether a page of this shown size can carry a stamp.
bool canstamp(const QSizeF &shownPage);

} // namespace PDFCaption
