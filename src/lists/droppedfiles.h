#pragma once
// What a drop brings: whether a drag carries local files, which of the
// dropped items a list takes, and the count line the PDF-only lists (the
// optimizer's and the Bates list) leave in their status text after a load.

#include "lists/filelistrow.h"
#include "lists/folderwalk.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

class QMimeData;

namespace lists
{

// A PDF by its name: ends in ".pdf", in any case.
bool isPdfName(const QString &name);

// Whether a drag carries at least one local file.
bool carriesLocalFiles(const QMimeData *data);

// The local items among dropped ones whose names pass `accepts`, in drop
// order, their paths read from the bytes the URLs carry (a name that is not
// UTF-8 keeps them). Nothing is asked of the file system here: a dropped
// folder adds nothing, not even its contents, once withoutFolders() passed
// it over.
std::vector<DropBufferRow> droppedFiles(const QList<QUrl> &urls,
                                        const std::function<bool(const QString &)> &accepts);
// The PDFs among dropped items.
std::vector<DropBufferRow> droppedPdfs(const QList<QUrl> &urls);

// The dropped items that are no folder, for a list's loader to take (off the
// window's thread: the file system is asked). An item whose share does not
// answer stays, for the probe to name.
FolderWalk withoutFolders(std::vector<DropBufferRow> items);

// "<n> PDF added to the list" for none or one, "<n> PDFs added to the list" else.
QString pdfsAddedLine(int added);

} // namespace lists
