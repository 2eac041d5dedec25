#pragma once
// The Yes/No question of the bundle helpers. Main thread only.

#include <QString>

namespace MASHelper
{

// Asks `message` (blanks and line ends around it removed) with "Yes" as the
// default button and "No" as the cancel button, not attached to any window.
// True only when the user answers "Yes"; "No" and Escape give false.
bool messagedlg(const QString &message);

} // namespace MASHelper
