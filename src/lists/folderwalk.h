#pragma once
// Collects the files of a folder, and of its sub-folders when asked to, whose
// endings pass a filter. Links are followed to what they point at; a folder is
// entered once however many links lead to it, so a link back to a parent
// cannot make the walk go on for ever.

#include "lists/filelistrow.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lists
{

struct FolderWalk {
    std::vector<DropBufferRow> files; // in the order found
    QStringList unreadableFolders;    // folders whose items could not be listed
};

// A walk asked to stop (`stopped` answers true) ends at the next item with
// what it found so far.
FolderWalk loadrecursive(const QString &folder, bool recursive, const QStringList &endings,
                         const std::function<bool()> &stopped = {});

// The files lying directly in a folder, hidden ones included, by name;
// sub-folders are not entered.
std::vector<DropBufferRow> filesDirectlyIn(const QString &folder);

// The chosen files as rows, in the order chosen.
std::vector<DropBufferRow> rowsOfPaths(const QStringList &paths);

} // namespace lists
