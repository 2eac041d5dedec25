/*
 * Works out sizes and places for output pages. A resize request picks its rule by method text:
 * percentage, paper, table factor or pixel limits. Watermark and caption places are computed as
 * three x and three y values and looked up in one grid of nine names, with y downward. The
 * matrices at the end work in PDF user space instead, with y upward, and one orientation matrix
 * serves both: scaled to place a page, inverted to lay a drawing over it.
 */
#include "pdf/pagegeometry.h"

#include "pdf/papersize.h"
#include "platform/filekinds.h"

#include <QFileInfo>
#include <array>
#include <cmath>

namespace PDFCaption
{
namespace
{
bool same(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

qint64 cut(double value)
{
    return static_cast<qint64>(value); // toward zero
}

// The factor rows; "1/3x" and "1/4x" divide, the whole factors multiply
// exactly, the rest multiply in floating point and cut.
struct Factor {
    const char *row;
    double factor;
    int divisor;
};
constexpr Factor kFactors[] = {
    {"3/4x", 0.75, 0}, {"1/2x", 0.5, 0}, {"1/3x", 0, 3},   {"1/4x", 0, 4}, {"1.2x", 1.2, 0},
    {"1.5x", 1.5, 0},  {"2x", 2, 0},     {"2.5x", 2.5, 0}, {"3x", 3, 0},   {"3.5x", 3.5, 0},
    {"4x", 4, 0},      {"4.5x", 4.5, 0}, {"5x", 5, 0},
};

// Keeping the aspect ratio, 3000 x 2000 with limits 1000 x 500 first becomes 1000 x 667, then,
// still too tall, 750 x 500. Without it the limits themselves are the answer, even where that
// enlarges.
QSize downsized(const QSize &own, const ResizeRequest &r)
{
    const qint64 w = own.width(), h = own.height();
    const qint64 maxW = r.width > 0 ? r.width : w;
    const qint64 maxH = r.height > 0 ? r.height : h;
    // With only one limit set the other side has to follow it, so the ratio is kept whatever the
    // flag says.
    const bool keep = r.keepaspect || r.width <= 0 || r.height <= 0;
    if (!keep)
        return QSize(static_cast<int>(maxW), static_cast<int>(maxH));
    if (w <= 0 || h <= 0)
        return own;
    qint64 nw = w, nh = h;
    for (int pass = 0; pass < 2 && (nw > maxW || nh > maxH); ++pass) {
        if (nw > maxW) {
            nw = maxW;
            // The ratio comes from the original sides, not from the already rounded ones, so the
            // second step does not build on the first one's rounding error.
            nh = std::llround(static_cast<double>(h) / static_cast<double>(w) * static_cast<double>(maxW));
        }
        if (nh > maxH) {
            nh = maxH;
            nw = std::llround(static_cast<double>(w) / static_cast<double>(h) * static_cast<double>(maxH));
        }
    }
    return QSize(static_cast<int>(nw), static_cast<int>(nh));
}

// The point of one of the nine named places on a grid of three x and three y
// values; (0, 0) for any other name.
QPoint atNamedPlace(const QString &position, const std::array<double, 3> &xs, const std::array<double, 3> &ys)
{
    // Rows of this table index the y values and columns the x values, so both arrays must be
    // passed in the order top to bottom and left to right.
    static const char *const names[3][3] = {{"Top Left", "Top Middle", "Top Right"},
                                            {"Center Left", "Center Middle", "Center Right"},
                                            {"Bottom Left", "Bottom Middle", "Bottom Right"}};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            if (same(position.trimmed(), names[r][c]))
                return QPoint(static_cast<int>(cut(xs[c])), static_cast<int>(cut(ys[r])));
    return QPoint(0, 0);
}

} // namespace

QString getfiletype(const QString &path)
{
    switch (platform::fileKind(path)) {
    case platform::FileKind::Pdf:
        return QStringLiteral("pdf");
    case platform::FileKind::Png:
        return QStringLiteral("png");
    case platform::FileKind::Tiff:
        return QStringLiteral("tif");
    case platform::FileKind::Jpeg:
        return QStringLiteral("jpg");
    case platform::FileKind::Other:
        break;
    }
    return QStringLiteral("unknown");
}

QSize resizedsize(const QSize &own, const ResizeRequest &r)
{
    const qint64 w = own.width(), h = own.height();
    if (same(r.method, "By Percentage")) {
        const double f = static_cast<double>(r.percentage) / 100.0;
        // Fractions are dropped, not rounded: 50 percent of 101 gives 50.
        return QSize(static_cast<int>(cut(w * f)), static_cast<int>(cut(h * f)));
    }
    if (same(r.method, "By Paper Size")) {
        if (same(r.paper.trimmed(), "As Is"))
            return own;
        const auto paper = qpdfencryptor::getpagesize(r.paper);
        // A square counts as portrait. An 800 x 600 original on A4 gives 842 x 595, a 600 x 800
        // one 595 x 842.
        const bool landscape = h < w;
        return landscape ? QSize(static_cast<int>(paper.height), static_cast<int>(paper.width))
                         : QSize(static_cast<int>(paper.width), static_cast<int>(paper.height));
    }
    for (const Factor &f : kFactors) {
        if (!same(r.method, f.row))
            continue;
        // Integer division drops the remainder, so 100 by "1/3x" gives 33 without going through an
        // inexact 0.333 factor.
        if (f.divisor)
            return QSize(static_cast<int>(w / f.divisor), static_cast<int>(h / f.divisor));
        return QSize(static_cast<int>(cut(w * f.factor)), static_cast<int>(cut(h * f.factor)));
    }
    if (same(r.method, "Downsize by Pixels"))
        return downsized(own, r);
    return own;
}

picdimension getaspectpic(qint64 pw, qint64 ph, qint64 pagewidth, qint64 pageheight, double fraction)
{
    // The limits are cut to whole units before the comparison: half of a 595 x 842 page allows 297
    // x 421. A 400 x 900 picture then goes to 297 x 668 and, still too tall, to 187 x 421.
    const qint64 maxW = cut(static_cast<double>(pagewidth) * fraction);
    const qint64 maxH = cut(static_cast<double>(pageheight) * fraction);
    picdimension d{pw, ph};
    // Returning here also keeps the divisions below away from a zero side.
    if (pw <= 0 || ph <= 0)
        return d;
    // Two passes always settle it: the second side's step never grows the first.
    for (int pass = 0; pass < 2 && (d.width > maxW || d.height > maxH); ++pass) {
        if (maxW < d.width) {
            d.width = maxW;
            d.height =
                std::llround(static_cast<double>(ph) / static_cast<double>(pw) * static_cast<double>(maxW));
        }
        if (maxH < d.height) {
            d.height = maxH;
            d.width =
                std::llround(static_cast<double>(pw) / static_cast<double>(ph) * static_cast<double>(maxH));
        }
    }
    return d;
}

QSize watermarksize(const QSize &picture, const QSizeF &page, const QString &sizerow)
{
    const qint64 wi = cut(page.width()), hi = cut(page.height());
    const QString row = sizerow.trimmed();
    // This row stretches the picture to the page and ignores its aspect ratio, unlike the
    // percentage rows below.
    if (same(row, "Same Size As Page"))
        return QSize(static_cast<int>(wi), static_cast<int>(hi));
    for (int tenth = 1; tenth <= 9; ++tenth) {
        if (row.compare(QStringLiteral("Not More than %1% of the Page").arg(tenth * 10),
                        Qt::CaseInsensitive) != 0)
            continue;
        const double f = tenth / 10.0;
        const double rh = hi > 0 ? static_cast<double>(picture.height()) / static_cast<double>(hi) : 0.0;
        const double rw = wi > 0 ? static_cast<double>(picture.width()) / static_cast<double>(wi) : 0.0;
        // One side over its share is enough to shrink. On a 595 x 842 page at 50 percent, a 500 x
        // 200 picture has a width ratio of 0.84 and becomes 297 x 119; a 200 x 200 one stays as it
        // is.
        if (rh > f || rw > f) {
            const picdimension d = getaspectpic(picture.width(), picture.height(), wi, hi, f);
            return QSize(static_cast<int>(d.width), static_cast<int>(d.height));
        }
        return picture;
    }
    return picture;
}

QPoint watermarkposition(const QString &position, const QSizeF &page, const QSize &drawn)
{
    const double W = page.width(), H = page.height();
    const double tw = drawn.width(), th = drawn.height();
    // A 100 x 50 picture on a 595 x 842 page goes to (490, 787) for "Bottom Right" and (247, 396)
    // for "Center Middle". A picture larger than the page gets negative right and bottom values.
    const double left = 5, middle = (W - tw) / 2, right = W - tw - 5;
    const double top = 1, centre = (H - th) / 2, bottom = H - th - 5;
    return atNamedPlace(position, {left, middle, right}, {top, centre, bottom});
}

bool isdiagonal(const QString &position)
{
    return same(position.trimmed(), "Diagonal");
}

QPoint captionposition(const QString &position, const QSizeF &page, const QSizeF &text)
{
    const double W = page.width(), H = page.height();
    const double w = text.width(), hh = text.height() / 2;
    if (isdiagonal(position))
        return QPoint(static_cast<int>(cut(W / 2)), static_cast<int>(cut(H / 2)));
    const double left = 5, middle = (W - w) / 2, right = W - w - 5;
    // These are baselines, worked out from half the text height. Text 20 high on a page 842 high
    // gives hh = 10, so top is 13, centre 416 and bottom 838.
    const double top = 1.3 * hh, centre = (H - hh) / 2, bottom = H - 0.3 * hh - 1;
    return atNamedPlace(position, {left, middle, right}, {top, centre, bottom});
}

} // namespace PDFCaption

namespace qpdfencryptor
{
namespace
{
// From the page's user space to its shown orientation, origin at the shown
// bottom-left corner, one unit per point.
QTransform userToShown(const QRectF &box, int rotate)
{
    // For a box built from its lower-left corner, top() is the smaller y, which is the bottom edge
    // in user space. Below, u = x - x0 and v = y - y0. Only exactly 90, 180 and 270 turn the page;
    // any other angle just shifts it, so callers must pass angles already brought into that range.
    const double x0 = box.left(), y0 = box.top(), W = box.width(), H = box.height();
    switch (rotate) {
    case 90: // shown (x, y) = (v, W - u)
        // On a 595 x 842 box at the origin, the user point (0, 0) lands at (0, 595), the shown
        // top-left corner.
        return QTransform(0, -1, 1, 0, -y0, W + x0);
    case 180: // (W - u, H - v)
        return QTransform(-1, 0, 0, -1, W + x0, H + y0);
    case 270: // (H - v, u)
        return QTransform(0, 1, -1, 0, H + y0, -x0);
    default:
        return QTransform(1, 0, 0, 1, -x0, -y0);
    }
}
} // namespace

QTransform pageplacement(const QRectF &mediaBox, int rotate, const QSizeF &target)
{
    // A quarter turn swaps the sides, so the scale must be taken from the shown size; the check
    // after it avoids dividing by zero.
    const QSizeF shown = rotate % 180 == 0 ? mediaBox.size() : mediaBox.size().transposed();
    if (shown.width() <= 0 || shown.height() <= 0)
        return userToShown(mediaBox, rotate);
    // Qt applies the left matrix first: the page is turned upright, then scaled. In the other
    // order a quarter-turned page would get its two scale factors on the wrong axes.
    return userToShown(mediaBox, rotate) *
           QTransform::fromScale(target.width() / shown.width(), target.height() / shown.height());
}

QTransform shownplacement(const QRectF &mediaBox, int rotate)
{
    // The matrix only turns and shifts, so its determinant is 1 and the inverse exists for any
    // box, even an empty one.
    return userToShown(mediaBox, rotate).inverted();
}

} // namespace qpdfencryptor
