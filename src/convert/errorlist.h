#pragma once
// The error-list file of a conversion run: the input files it could not load
// or convert, one "folder/name" per line after an empty first line, in UTF-8,
// written whole through a temporary file into the run's save folder under
// "FOLV Error List YYYY-MM-DD HHMMSS.txt". A name already taken (two runs
// ending in the same second) gets " 2", " 3" ... before ".txt", so no list
// replaces another. Any thread.

#include "platform/result.h"

#include <QDateTime>
#include <QString>

namespace convert
{

// The file's name for a local time.
QString errorListName(const QDateTime &when, int copy = 1);

// `entries` is the run's error list: one path per line, each ended by "\n".
// Gives the path of the file written.
platform::Result<QString> writeErrorList(const QString &folder, const QString &entries,
                                         const QDateTime &when);

// The status line that points at a written list.
QString errorListLine(const QString &path);
// The status lines when the list could not be written: where, why, and the
// files themselves, so nothing is lost.
QString errorListFailedLines(const QString &folder, const QString &reason, const QString &entries);

} // namespace convert
