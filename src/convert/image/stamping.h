#pragma once
// Caption and watermark on image pages: which pages get them, where they go,
// how large the watermark is, and the drawing. The position and size rules are
// pure functions; the drawing works on a copy and returns it.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

namespace convert::image
{

// The page rule ("Every Page", "First Page", ...) for the page at `position`
// (from 1) of `count` listed pages, with the run's rule page number.
bool pageRuleHolds(const QString &rule, qint64 rulePageNumber, qint64 position, qint64 count);

// The rule page number of the next page: it counts the merged document's
// pages, a row's pages in the one-file and text modes, and is 1 elsewhere.
qint64 nextRulePageNumber(const QString &mode, qint64 previous, qint64 rowIndex, qint64 position);

// In a TIFF mode with a compression below LZW the stamps ignore transparency.
bool opaqueStamps(const QString &mode, qint64 tiffCompression);

struct TextMetrics {
    qint64 width = 0;  // the text as one line
    qint64 height = 0; // the text wrapped at the page width - 20
    double ascent = 0;
    double fontSize = 0;
};
// The caption's left end and first baseline ("Diagonal": the anchor of the
// rotated text) on a page of width x height, before the offsets.
QPointF captionPosition(const QString &alignment, qint64 width, qint64 height, const TextMetrics &text);

// The watermark's size by the size row: 0 as is, 1..9 within that share of
// the page's width and height (never enlarged, proportions kept), 10 the page.
QSize watermarkSize(qint64 sizeIndex, QSize page, QSize watermark);
// The watermark's top-left corner, before the offsets.
QPointF watermarkPosition(const QString &alignment, QSize page, QSize watermark);

struct Caption {
    QString text; // trimmed by the caller's rule check
    QString alignment;
    QString fontName;
    qint64 fontSize = 12; // in pixels
    QColor colour;
    qint64 transparencyPercent = 0;
    qint64 xOffset = 0, yOffset = 0;
};
QImage drawCaption(const QImage &page, const Caption &caption, bool opaque);

struct Watermark {
    QImage picture;
    QString alignment;
    qint64 sizeIndex = 0;
    qint64 transparencyPercent = 0;
    qint64 xOffset = 0, yOffset = 0;
};
QImage drawWatermark(const QImage &page, const Watermark &watermark, bool opaque);

} // namespace convert::image
