#pragma once
// File kinds told by the ending of a name, compared without regard to case,
// and the file-type filters of a folder load, all read from the file-kind
// table (platform/filekinds.h).

#include "platform/filekinds.h"

#include <QString>
#include <QStringList>

namespace lists
{

using platform::FileKind;

// The list's kinds: ".TIF", ".TIFF", ".PDF", ".JPG", ".JPE", ".JPEG", ".PNG".
FileKind kindOfName(const QString &name);

// Drops take a file only when it is of one of the input document types that
// the lists accept as drops (the list's seven endings).
bool isAcceptedByDrop(const QString &name);

// How the preview reads a file: JPEG for ".JPG", ".JPEG" and ".JFIF" (not
// ".JPE"), TIFF, PNG, PDF; None for every other name.
enum class PreviewKind { Jpeg, Tiff, Png, Pdf, None };
PreviewKind previewKindOfName(const QString &name);

// The five choices of the folder filter, in menu order.
QStringList folderFilterChoices();

// The endings a folder load collects for a filter choice (any case); any other
// text, the empty one included, gives those of the first choice.
QStringList filterEndings(const QString &loadfoldertype);

// Whether a file found in a folder passes the filter: "." and its last
// extension is one of the endings. A name without an extension never passes.
bool matchesFilter(const QString &fileName, const QStringList &endings);

// The extensions offered by the open panel of Load Files.
QStringList openPanelExtensions();

} // namespace lists
