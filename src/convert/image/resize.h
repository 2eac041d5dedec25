#pragma once
// The new pixel size of a page from the run's resizing options, and the one
// resampler every page goes through. Pure: no state, no failure.

#include <QImage>
#include <QString>
#include <QtGlobal>

namespace convert::image
{

// The largest resized picture, in bytes of 32-bit pixels.
inline constexpr qint64 kMaxResizedBytes = 1024LL * 1024 * 1024;

struct ResizeOptions {
    QString method; // a row of the resizing list, compared without regard to case
    qint64 percentage = 0;
    QString paperSize;     // a row of the paper list
    qint64 pixelWidth = 0; // "Downsize By Pixels"; 0: none given
    qint64 pixelHeight = 0;
    qint64 dotsPerInch = 0;     // the run's resolution; 0 for "As Is"
    bool paperInPoints = false; // the paper's points stand for pixels, whatever the resolution
    qint64 downsizeZoom = 1;    // multiplies the "Downsize By Pixels" target
};

struct ResizePlan {
    qint64 width = 0; // the target size; the page's own size when `usable` is false
    qint64 height = 0;
    bool reported = false; // the method writes a status line
    bool usable = true;    // false: no picture of that size can be made; the page keeps its size
    bool tooLarge = false; // the reason: past the picture limits, not below one pixel
    qint64 paperWidth = 0; // the paper in pixels, when the paper rule ran
    qint64 paperHeight = 0;
    bool paperUsed = false;
};

// `pageDpi` is the page's own resolution, used by the paper rule when the run's
// resolution is "As Is". Rounding: halves away from zero, as for paper sizes.
// A target below one pixel, or past kMaxPageSide on a side or
// kMaxResizedBytes as a picture, is not usable.
ResizePlan planResize(qint64 width, qint64 height, const ResizeOptions &options, qint64 pageDpi);

// The status line of a plan that is reported (empty when it is not).
QString resizeLine(const QString &displayName, qint64 width, qint64 height, const ResizePlan &plan);

// The page drawn at the given size with one smooth filter, as opaque RGB.
QImage resample(const QImage &page, qint64 width, qint64 height);

} // namespace convert::image
