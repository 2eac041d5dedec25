#pragma once
// Where a Bates number goes on a page and what the page handling does to the
// page, as plain geometry: no document is touched here.
//
// Everything is worked out in the page's displayed frame (the visible box,
// that is the crop box within the media box, turned by /Rotate as a viewer
// shows it: origin at the lower left of what the reader sees) and mapped back
// into the page's own user space. So the number stands upright in the chosen
// corner of the page as shown, whatever its rotation.
//
// Page handlings (the row of the page-handling popup):
//   0 None: the page is unchanged; the number is drawn over it.
//   1 Pad the corner: the visible box (and the media box with it) grows by
//     `pad` on the number's side, top or bottom as shown; the content stays
//     where it was and the number sits in the new band.
//   2 Pad and keep the size: the content shrinks by s = (H - 1.5 pad) / H from
//     the displayed lower-left corner; for a Bottom corner it is lifted by
//     s * pad and the number, at the same scale, sits below it; for a Top
//     corner the content stays at the bottom and the number, at that scale,
//     sits in the freed top band.
// `pad` is the number's line height truncated to whole points (0 for None).

#include <QPointF>
#include <QString>
#include <optional>

namespace bates
{

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    // The same rectangle with x0 <= x1 and y0 <= y1.
    Box normalised() const;
    bool operator==(const Box &) const = default;
};

// A PDF transformation [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    // This transformation followed by `next`.
    Affine then(const Affine &next) const;
    Affine inverted() const;
    QPointF map(QPointF p) const;
    bool isIdentity() const;
};

// The smallest upright box holding the transformed box.
Box mappedBox(const Box &b, const Affine &m);

enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };
// The corner a popup row names, the whole text compared without regard to case.
Corner cornerNamed(const QString &text);

enum class Handling { None = 0, PadCorner = 1, PadKeepSize = 2 };
// Rows other than 1 and 2 change nothing on the page.
Handling handlingOfRow(qint64 row);

struct PageFrame {
    Box media;
    std::optional<Box> crop; // as the page has it, if it has one
    int rotate = 0;          // the page's /Rotate, any whole number
};

// The measured number: its width, its line's height, the baseline's height
// above the line's bottom, and the font size, all in points.
struct NumberMetrics {
    double width = 0;
    double lineHeight = 0;
    double baseline = 0;
    double fontSize = 0;
};

struct Placement {
    Box media; // the page's new media box
    Box crop;  // its new visible box
    bool boxesChanged = false;
    std::optional<Affine> content; // the `cm` of the old content, when it moves or scales
    std::optional<Box> clip;       // the old visible box, in the old content's space
    bool drawsNumber = false;
    Affine text; // the text matrix of the number (Tm), for a font of fontSize
    double fontSize = 0;
    double pad = 0;
};

// The visible box: the crop box clipped to the media box, or the media box
// when there is no crop box or nothing of it lies within the media box.
Box visibleBox(const PageFrame &page);
// 0, 90, 180 or 270; a /Rotate that is no multiple of 90 counts as 0.
int normalisedRotation(int rotate);

// None when the page has no area, or is too low to keep its size and make
// room for the number.
std::optional<Placement> placeNumber(const PageFrame &page, Corner corner, Handling handling,
                                     const NumberMetrics &number);

} // namespace bates
