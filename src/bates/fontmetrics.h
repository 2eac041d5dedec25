#pragma once
// The eleven standard Type 1 faces a Bates number can be set in, with the
// metrics that place it: advance widths per WinAnsiEncoding code and the
// line's top and bottom (from the glyph boxes of printable ASCII), all in
// thousandths of the font size. The faces are never embedded: every PDF
// reader carries them.
//
// The table is generated (scripts/make-bates-metrics.py) and committed.

#include <QByteArray>
#include <QString>
#include <array>

namespace bates
{

struct StandardFace {
    const char *rowText;  // as the font popup shows it, e.g. "Times Bold Italic"
    const char *baseFont; // the standard face's name, e.g. "Times-BoldItalic"
    int ascent;           // highest glyph top, above the baseline
    int descent;          // lowest glyph bottom, negative below the baseline
    std::array<short, 256> widths;
};

const std::array<StandardFace, 11> &standardFaces();

// The face a popup row names (letter case ignored); nullptr for none.
const StandardFace *faceNamed(const QString &rowText);

// The width of WinAnsi-encoded text set at `size` points.
double textWidth(const StandardFace &face, const QByteArray &winAnsi, double size);
// The height of one line at `size` points: glyph top to glyph bottom.
double lineHeight(const StandardFace &face, double size);
// How far the baseline sits above the bottom of the line.
double baselineOffset(const StandardFace &face, double size);

} // namespace bates
