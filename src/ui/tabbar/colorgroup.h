#pragma once
// A drawing colour that has one value for the light appearance and one for the
// dark appearance, and which of the two the desktop shows right now.
//
// Qt 6.4 cannot ask the desktop for its colour scheme, so the appearance is
// read from a palette: a dark window colour means the dark appearance. A
// widget that draws with colour groups resolves them against its own palette
// at every paint and repaints when the palette changes.

#include <QColor>

class QPalette;

enum class Appearance { Light, Dark };

// Dark when the palette's window colour is darker than middle grey.
Appearance appearanceOf(const QPalette &palette);

struct ColorGroup {
    QColor Light;
    QColor Dark;

    // Both colours given as 0xRRGGBB, opaque.
    static ColorGroup fromRgb(unsigned light, unsigned dark);

    QColor resolve(Appearance appearance) const { return appearance == Appearance::Dark ? Dark : Light; }
    bool operator==(const ColorGroup &other) const = default;
};
