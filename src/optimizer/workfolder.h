#pragma once
// The optimizer's work folder in the temporary folder: its pictures' work
// files live there while a run works. Its name names its writer
// ("folvane-optimizer-<pid>-<start>-XXXXXX", platform/writeridentity.h), so
// that the folder of a run that crashed is cleared by the next run, and no
// folder of a run still at work, nor anything a user made, ever is.
//
// Any thread.

#include <QString>
#include <QStringList>

namespace pdfoptimizer
{

// The QTemporaryDir pattern of this process's work folders in `tempFolder`.
QString workFolderPattern(const QString &tempFolder);

// Removes the work folders in `tempFolder` that a gone process of ours left:
// a folder of this user whose name is a work folder's, whose writer is gone,
// and that holds only files. The folders removed.
QStringList removeStaleWorkFolders(const QString &tempFolder);

} // namespace pdfoptimizer
