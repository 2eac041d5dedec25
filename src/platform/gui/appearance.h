#pragma once
// Light or dark appearance. Qt 6.4 offers no colour-scheme query, so the
// appearance is judged from a palette: a dark window colour means the dark
// appearance. Palette changes (QEvent::ApplicationPaletteChange, or
// QEvent::PaletteChange on a widget) are the moments at which it may have
// changed. Main thread only.

class QPalette;

namespace platform
{

bool isDarkMode(const QPalette &palette);
// The application's current palette.
bool isDarkMode();

} // namespace platform
