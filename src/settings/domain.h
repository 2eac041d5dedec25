#pragma once
// Where the options live: the preferences file and the Secret Service entries,
// both named by the application's bundle identifier.

#include <QString>

namespace settings
{

// The preferences file: an INI file named by the bundle identifier that
// Info.plist holds ("Not Found" when it cannot be read).
QString preferencesPath();

// The Secret Service's name for the default PDF passwords: the bundle identifier.
QString secretService();

} // namespace settings
