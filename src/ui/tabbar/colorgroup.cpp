/*
 * Judges a palette light or dark by its window colour and builds colour pairs from RGB numbers.
 */
#include "ui/tabbar/colorgroup.h"

#include <QPalette>

Appearance appearanceOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

ColorGroup ColorGroup::fromRgb(unsigned light, unsigned dark)
{
    return {QColor::fromRgb(light), QColor::fromRgb(dark)};
}
