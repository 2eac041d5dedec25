#pragma once
// The order of the list when it is sorted by file name.

#include <QString>

namespace lists
{

// A strict order of file names: first by the number the name starts with (0
// when it starts with none), then by name with runs of digits compared as
// numbers and letters without regard to case, then by the exact name, then by
// the folder. Answers -1, 0 or 1; 0 only for the same name in the same folder.
int compareFileNames(const QString &nameA, const QString &folderA, const QString &nameB,
                     const QString &folderB);

} // namespace lists
