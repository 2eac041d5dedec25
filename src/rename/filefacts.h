#pragma once
// The facts the name pattern reads of a file on disk: its name and its two
// dates. A link is taken as itself, never as what it points to. The creation
// date is the birth time where the file system keeps one, else the
// modification date. Asked of the file-call helper (platform/filecalls.h);
// any thread.

#include "rename/renameoptions.h"

namespace renamer
{

// Dates are invalid when the file cannot be examined (it is gone, or its
// share stopped answering).
FileFacts fileFacts(const QString &path);

} // namespace renamer
