/*
 * Calls a palette dark when its window colour's lightness, from 0 to 255, is below 128.
 */
#include "platform/gui/appearance.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform
{

bool isDarkMode(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

bool isDarkMode()
{
    return isDarkMode(QGuiApplication::palette());
}

} // namespace platform
