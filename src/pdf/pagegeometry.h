#pragma once

// The size and position rules of PDF output pages, as pure functions: the
// resizing methods (pictures in pixels, PDF pages in points, one table), the
// placement of a PDF page scaled into a new box in the orientation it is
// shown in, and where the caption and the watermark go on a page.
//
// Sizes are whole numbers where the rules cut or round; page boxes keep their
// fractions where the rules say so. Method, paper, size and position texts are
// compared without regard to case.

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

namespace PDFCaption
{

// "pdf", "png", "tif", "jpg" or "unknown", by the file name's extension;
// ".jfif" is a JPEG like ".jpg".
QString getfiletype(const QString &path);

// The resizing options of a run, as the run's snapshot holds them.
struct ResizeRequest {
    QString method;   // a row of the Resizing method list
    qint64 width = 0; // "Downsize by Pixels" limits; 0: that side's own size
    qint64 height = 0;
    qint64 percentage = 0;
    QString paper; // a row of the Paper size list
    bool keepaspect = false;
};

// The new size of something `own` big. A method outside the list ("As Is"
// among them) and "By Paper Size" with "As Is" give `own`; a percentage of 0
// or the empty paper row give an empty size, which callers treat as "keep the
// size". Paper sizes follow the orientation of `own` (wider than tall:
// landscape paper).
QSize resizedsize(const QSize &own, const ResizeRequest &request);

struct picdimension {
    qint64 width = 0;
    qint64 height = 0;
};

// Fits a picture within `fraction` of a page, keeping its aspect ratio (up to
// rounding); one that fits already keeps its size; never enlarged.
picdimension getaspectpic(qint64 pw, qint64 ph, qint64 pagewidth, qint64 pageheight, double fraction);

// The drawn size of a watermark picture of `picture` pixels on a page of
// `page` points by a row of the Watermark size list.
QSize watermarksize(const QSize &picture, const QSizeF &page, const QString &sizerow);

// Top-left corner of the watermark on the page, y downward from the top edge.
QPoint watermarkposition(const QString &position, const QSizeF &page, const QSize &drawn);

// Where the caption goes: x of its left end and y of its baseline, y downward
// from the top edge; for "Diagonal" the page's centre, around which the
// rotated text is centred. `text` is the text's width and its height wrapped
// at that width.
QPoint captionposition(const QString &position, const QSizeF &page, const QSizeF &text);
bool isdiagonal(const QString &position);

} // namespace PDFCaption

namespace qpdfencryptor
{

// The matrix that draws a page, given by its media box and /Rotate, upright
// as it is shown, scaled into a box of `target` points at the origin.
QTransform pageplacement(const QRectF &mediaBox, int rotate, const QSizeF &target);

// The matrix that draws something laid out in the page's shown orientation
// (y upward from the shown bottom edge) onto the page's own user space.
QTransform shownplacement(const QRectF &mediaBox, int rotate);

} // namespace qpdfencryptor
