#pragma once
// Collects the files of a folder, and of its sub-folders when asked to, whose
// endings pass a filter. Links are followed to what they point at; a folder is
// entered once however many links lead to it, so a link back to a parent
// cannot make the walk go on for ever.
//
// Names are read as the file system holds them (platform/filenames.h), so a
// name that is not UTF-8 is collected like any other. Whatever passes the
// filter and is not entered is collected, a pipe or a device too: the probe
// (fileprobe.h) leaves out what is no document, with its line.

#include "lists/filelistrow.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lists
{

struct FolderWalk {
    std::vector<DropBufferRow> files; // in the order found
    // What was left out, one line each in the user's words (names shown
    // escaped): the folders whose items could not be listed.
    QStringList notes;
};

// A walk asked to stop (`stopped` answers true) ends at the next item with
// what it found so far.
FolderWalk loadrecursive(const QString &folder, bool recursive, const QStringList &endings,
                         const std::function<bool()> &stopped = {});

// The items lying directly in a folder, hidden ones included, by name;
// sub-folders are neither entered nor collected.
FolderWalk filesDirectlyIn(const QString &folder);

// The chosen files as rows, in the order chosen.
std::vector<DropBufferRow> rowsOfPaths(const QStringList &paths);

// The line of a folder whose items could not be listed, with why where it
// is told (its share stopped answering).
QString unreadableFolderLine(const QString &folder, const QString &why = {});

} // namespace lists
