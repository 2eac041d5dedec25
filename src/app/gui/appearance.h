#pragma once
// Light or dark appearance. Qt 6.4 offers no colour-scheme query, so the
// appearance is judged from the application palette: a dark window colour
// means the dark appearance. Palette changes (QEvent::ApplicationPaletteChange)
// are the moments at which it may have changed.

class QPalette;

namespace appearance
{

bool isDarkMode(const QPalette &palette);
// The application's current palette.
bool isDarkMode();

} // namespace appearance
