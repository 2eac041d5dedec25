/*
 * Turns a page's boxes, its rotation and a measured number into a Placement: the page's boxes, a
 * matrix and clip for the old content, and the number's text matrix. placeNumber first reduces the
 * page to a visible box and a quarter turn, then lays the number out with x to the right and y up
 * as the reader sees the page. userToDisplay leads from user space into that frame and its inverse
 * leads back, so the layout of each handling needs no case per rotation.
 */
#include "bates/placement.h"

#include <algorithm>
#include <cmath>

namespace bates
{

namespace
{

// The number keeps this distance from a right edge.
constexpr double kRightMargin = 4.0;

// User space to the displayed frame of a box turned by `rotation` degrees
// clockwise: the box's visible lower-left corner becomes the origin.
Affine userToDisplay(const Box &b, int rotation)
{
    // At 90 a point goes to (y - y0, x1 - x), so the user-space edge x0 shows as the top. The
    // sides picked in grown must agree with these matrices.
    switch (rotation) {
    case 90:
        return {0, -1, 1, 0, -b.y0, b.x1};
    case 180:
        return {-1, 0, 0, -1, b.x1, b.y1};
    case 270:
        return {0, 1, -1, 0, b.y1, -b.x0};
    default:
        return {1, 0, 0, 1, -b.x0, -b.y0};
    }
}

// Grows the box by `pad` on the side that shows as the top or the bottom.
Box grown(Box b, int rotation, bool atTop, double pad)
{
    switch (rotation) {
    case 90:
        (atTop ? b.x0 -= pad : b.x1 += pad);
        break;
    case 180:
        (atTop ? b.y0 -= pad : b.y1 += pad);
        break;
    case 270:
        (atTop ? b.x1 += pad : b.x0 -= pad);
        break;
    default:
        (atTop ? b.y1 += pad : b.y0 -= pad);
        break;
    }
    return b;
}

Box united(const Box &a, const Box &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

} // namespace

Box mappedBox(const Box &b, const Affine &m)
{
    // All four corners are mapped, since a turn or a negative scale can make any of them the new
    // minimum or maximum.
    const QPointF p[] = {m.map({b.x0, b.y0}), m.map({b.x1, b.y0}), m.map({b.x0, b.y1}), m.map({b.x1, b.y1})};
    Box r{p[0].x(), p[0].y(), p[0].x(), p[0].y()};
    for (const QPointF &q : p)
        r = united(r, {q.x(), q.y(), q.x(), q.y()});
    return r;
}

Box Box::normalised() const
{
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Affine Affine::then(const Affine &n) const
{
    // Order matters: translate(0, 12).then(scale(0.5, 0.5)) has f = 6, because the shift is scaled
    // too; the other way round f stays 12.
    return {a * n.a + b * n.c, a * n.b + b * n.d,       c * n.a + d * n.c,
            c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
}

Affine Affine::inverted() const
{
    // The determinant must not be zero; the quarter turns of userToDisplay have 1.
    const double det = a * d - b * c;
    return {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

QPointF Affine::map(QPointF p) const
{
    return {a * p.x() + c * p.y() + e, b * p.x() + d * p.y() + f};
}

bool Affine::isIdentity() const
{
    return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0;
}

Corner cornerNamed(const QString &text)
{
    static const struct {
        const char *name;
        Corner corner;
    } names[] = {{"Top Left", Corner::TopLeft},
                 {"Top Right", Corner::TopRight},
                 {"Bottom Left", Corner::BottomLeft},
                 {"Bottom Right", Corner::BottomRight}};
    for (const auto &n : names) {
        if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.corner;
    }
    return Corner::None;
}

Handling handlingOfRow(qint64 row)
{
    if (row == 1)
        return Handling::PadCorner;
    if (row == 2)
        return Handling::PadKeepSize;
    return Handling::None;
}

int normalisedRotation(int rotate)
{
    // The remainder of a negative number is negative, hence the added turn: -90 gives 270, and 450
    // gives 90.
    const int r = ((rotate % 360) + 360) % 360;
    return r % 90 == 0 ? r : 0;
}

Box visibleBox(const PageFrame &page)
{
    const Box media = page.media.normalised();
    if (!page.crop)
        return media;
    const Box crop = page.crop->normalised();
    const Box cut{std::max(media.x0, crop.x0), std::max(media.y0, crop.y0), std::min(media.x1, crop.x1),
                  std::min(media.y1, crop.y1)};
    // Boxes that merely touch, or do not meet, give a zero or negative size here.
    if (cut.width() <= 0 || cut.height() <= 0)
        return media;
    return cut;
}

std::optional<Placement> placeNumber(const PageFrame &page, Corner corner, Handling handling,
                                     const NumberMetrics &number)
{
    const int rotation = normalisedRotation(page.rotate);
    const Box visible = visibleBox(page);
    const bool turned = rotation == 90 || rotation == 270;
    const double shownWidth = turned ? visible.height() : visible.width();
    const double shownHeight = turned ? visible.width() : visible.height();
    // Negated so that a NaN size is refused as well as zero.
    if (!(shownWidth > 0) || !(shownHeight > 0))
        return std::nullopt;

    Placement p;
    p.media = page.media.normalised();
    p.crop = visible;
    p.fontSize = number.fontSize;
    // Without a corner the handling is ignored too: no padding, no content matrix, no number.
    if (corner == Corner::None)
        return p;

    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    const double pad = handling == Handling::None ? 0.0 : std::trunc(number.lineHeight);
    p.pad = pad;
    // Goes negative for a number too wide for the page, which then runs past the left edge.
    const double left = right ? shownWidth - number.width - kRightMargin : 0.0;

    Affine display; // the number's line in the displayed frame, before its scale
    double frameHeight = shownHeight;
    Box frame = visible;
    switch (handling) {
    case Handling::None:
        display = Affine::translate(left, top ? shownHeight - number.lineHeight : 0.0);
        break;
    case Handling::PadCorner:
        frame = grown(visible, rotation, top, pad);
        frameHeight = shownHeight + pad;
        p.crop = frame;
        p.media = united(p.media, frame);
        p.boxesChanged = true;
        // Keeps content that the old visible box hid from showing up in the new band.
        p.clip = visible;
        display = Affine::translate(left, top ? frameHeight - number.lineHeight : 0.0);
        break;
    case Handling::PadKeepSize: {
        // With a height of 792 and a pad of 12, s is 774 / 792, about 0.977; content lifted for a
        // Bottom corner then ends near 785.7, still on the page.
        const double s = (shownHeight - 1.5 * pad) / shownHeight;
        if (!(s > 0))
            return std::nullopt;
        // The move is defined as the reader sees it, so the content is taken to the displayed
        // frame, moved, and taken back.
        const Affine toDisplay = userToDisplay(visible, rotation);
        const Affine moved = top ? Affine::scale(s, s) : Affine::translate(0, pad).then(Affine::scale(s, s));
        p.content = toDisplay.then(moved).then(toDisplay.inverted());
        p.clip = visible;
        // The number at the content's scale: under the content for a Bottom
        // corner, its line ending at the top edge for a Top corner.
        display = Affine::scale(s, s).then(
            Affine::translate(s * left, top ? shownHeight - s * number.lineHeight : 0.0));
        break;
    }
    }
    p.drawsNumber = true;
    const Affine baseline = Affine::translate(0, number.baseline);
    // The baseline shift comes first so that it is scaled with the number. The way back uses
    // frame, not visible, because PadCorner measures from the grown box.
    p.text = baseline.then(display).then(userToDisplay(frame, rotation).inverted());
    return p;
}

} // namespace bates
