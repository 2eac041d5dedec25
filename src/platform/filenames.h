#pragma once
// File names as the file system holds them, and as a status line shows them.
//
// Linux names are bytes: "résumé.pdf" written by a Latin-1 program is not
// valid UTF-8, and Qt's own conversion (QFile::encodeName / decodeName) turns
// each stray byte into U+FFFD, after which the file cannot be opened again.
// pathFromNative() keeps such a byte as a lone low surrogate U+DC80..U+DCFF
// (the "surrogate escape" of other runtimes), and nativePath() gives the same
// bytes back, so a path survives any trip through a QString: from the folder
// walk to the list, the run and the output's name. Valid UTF-8 reads as
// QString::fromUtf8 does.
//
// shownName() is what a line or a cell shows of a name: the stray bytes as
// "\xE9", a line end as "\n", any other control character as "\x1B", so one
// name never breaks a status line in two or shows as a replacement mark.
//
// Pure functions; any thread.

#include "platform/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform
{

// The bytes of a path for a system call (open, stat, rename, ...).
QByteArray nativePath(QStringView path);
// A path (or name) read from the file system (readdir, a drop's URL bytes).
QString pathFromNative(QByteArrayView bytes);

// A name as a line shows it (see above). Plain names come back as they are.
QString shownName(QStringView name);
// Whether a name holds a byte that is not UTF-8, or a control character.
bool needsEscape(QStringView name);

// A document opened for reading, where nothing but a regular file may be
// opened: the open never waits (a FIFO or a device under a document's name
// would hold a run for good), and what is not a regular file is refused with
// the user's words naming it by `shown`: "<shown> could not be found",
// "<shown> is a folder, not a document", "<shown> is not a document file (a
// pipe or a device)", "<shown> could not be opened: there is no permission
// to read it". The descriptor (blocking again, close-on-exec) is the
// caller's to close.
Result<int> openDocumentFile(QStringView path, const QString &shown);
// The same check without keeping the file open: the file is a regular file
// that can be read now.
Status checkDocumentFile(QStringView path, const QString &shown);

} // namespace platform
