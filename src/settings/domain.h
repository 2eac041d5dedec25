#pragma once
// Where the options live: the preferences file and the Secret Service entries,
// both named by the application's bundle identifier.

#include <QString>

namespace settings
{

// The application's bundle identifier. The one place that names it for the
// settings; the application shell points this at its own reading of Info.plist.
QString bundleId();

// The preferences file (an INI file named by the bundle identifier).
QString preferencesPath();

// The Secret Service's name for the default PDF passwords.
QString secretService();

// How long restoring or saving waits for the Secret Service in all.
inline constexpr int secretTimeoutMs = 3000;

} // namespace settings
