#pragma once
// Values of the application bundle's Info.plist, read as plain text.
//
// The file is the XML property list that the build writes beside the program
// (Contents/Info.plist), with every key and every string value on a line of its
// own. Nothing is cached: each call opens and reads the file again, so the
// readers keep no state and may be called from any thread.
//
// The Yes/No question of the same family, MASHelper::messagedlg, needs a window
// and is declared in app/gui/mashelper_dialog.h.

#include <QString>

namespace MASHelper
{

// The text the readers answer when the file or the key is not there.
inline const QString notfound = QStringLiteral("Not Found");

// The Info.plist key of the running version.
inline const QString pappversion = QStringLiteral("CFBundleVersion");

// The value of CFBundleIdentifier, or "Not Found".
QString getbundleid();

// The value of `key` (blanks around it ignored), or "Not Found".
QString getplistinfo(const QString &key);

// The reader behind both: looks `key` up in the property list at `plistPath`.
// The key line is "<key>" + key + "</key>" compared without regard to case or
// to the blanks around the line; the value is the next line with blanks
// removed and its first 8 and last 9 characters (the "<string>" and
// "</string>" tags) dropped. "Not Found" when the file cannot be read, is
// larger than any property list of ours, or ends before the value line.
QString plistvalue(const QString &plistPath, const QString &key);

} // namespace MASHelper
