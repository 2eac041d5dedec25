#pragma once
// How every window of the application looks and is known to the desktop:
// its name and desktop entry (the window class the desktop matches to the
// menu entry), its icon and its interface face. The application and each
// program of ours that shows a window of its own (the file dialogs) take it
// from here, so that a dialog of another process looks like part of the
// application. Main thread only, before the first window is made.

namespace platform
{

void useApplicationLook();

} // namespace platform
