#pragma once
// What a drop brings: whether a drag carries local files, which of the
// dropped items a list takes, and the count line the PDF-only lists (the
// optimizer's and the Bates list) leave in their status text after a load.

#include "lists/filelistrow.h"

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

// The local files among dropped items whose names pass `accepts`, in drop
// order, their paths read from the bytes the URLs carry (a name that is not
// UTF-8 keeps them). A dropped folder adds nothing, not even its contents.
std::vector<DropBufferRow> droppedFiles(const QList<QUrl> &urls,
                                        const std::function<bool(const QString &)> &accepts);
// The PDFs among dropped items.
std::vector<DropBufferRow> droppedPdfs(const QList<QUrl> &urls);

// "<n> PDF added to the list" for none or one, "<n> PDFs added to the list" else.
QString pdfsAddedLine(int added);

} // namespace lists
