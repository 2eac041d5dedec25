#pragma once

// The rule that keeps a run from writing over its own files.
//
// An output may never replace one of the run's inputs, nor a file the same run
// has already written. Paths are compared cleaned and without regard to case
// (the users' volumes often ignore case, and a path differing only in case
// may be the same file there). A pure function: it looks at no disk.

#include <QString>
#include <QStringList>

namespace convert
{

// `wanted` when it is none of `sources` and none of `written`; else the first
// of stem + "_new", "_new2", "_new3" … + extension that is free. The
// extension is what follows the last dot of the file name (none: appended at
// the end).
QString noclobberpath(const QString &wanted, const QStringList &sources, const QStringList &written);

} // namespace convert
