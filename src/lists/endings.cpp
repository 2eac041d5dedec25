/*
 * Answers questions about a file name from the rows of one table, so the list, the preview and the
 * folder filter differ only in which flag or kind of a row they test. A folder load turns its
 * chosen filter text into endings with filterEndings(), then tests names with matchesFilter().
 */
#include "lists/endings.h"

#include "app/filetypes.h"

namespace lists
{

using platform::FileEnding;

FileKind kindOfName(const QString &name)
{
    const FileEnding *row = platform::fileEnding(name);
    // A row can exist without being listed, so a ".jfif" name is Other here though the preview
    // reads it as JPEG.
    return row && row->listed ? row->kind : FileKind::Other;
}

bool isAcceptedByDrop(const QString &name)
{
    return filetypes::accepts(FileTypes11::All(), name);
}

PreviewKind previewKindOfName(const QString &name)
{
    const FileEnding *row = platform::fileEnding(name);
    if (!row || !row->previewed)
        return PreviewKind::None;
    switch (row->kind) {
    case FileKind::Jpeg:
        return PreviewKind::Jpeg;
    case FileKind::Tiff:
        return PreviewKind::Tiff;
    case FileKind::Png:
        return PreviewKind::Png;
    case FileKind::Pdf:
        return PreviewKind::Pdf;
    case FileKind::Other:
        break;
    }
    return PreviewKind::None;
}

QStringList folderFilterChoices()
{
    return {"Include All Supported File Types", "Include Only TIFF Documents", "Include Only PDF Documents",
            "Include Only JPEG Images", "Include Only PNG Images"};
}

QStringList filterEndings(const QString &loadfoldertype)
{
    // The choices after the first, each of one kind; the first takes every
    // ending of the table.
    const FileKind kinds[] = {FileKind::Other, FileKind::Tiff, FileKind::Pdf, FileKind::Jpeg, FileKind::Png};
    const QStringList choices = folderFilterChoices();
    FileKind kind = FileKind::Other;
    // The kinds pair with the choices by position, so both lists must change together; text
    // matching no choice leaves Other, which takes every row.
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (loadfoldertype.compare(choices[i], Qt::CaseInsensitive) == 0)
            kind = kinds[i];
    return platform::fileEndings(
        [kind](const FileEnding &row) { return kind == FileKind::Other || row.kind == kind; });
}

bool matchesFilter(const QString &fileName, const QStringList &endings)
{
    // The dot stays in the compared text: "a.b.PDF" is tested as ".PDF".
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0)
        return false;
    return endings.contains(fileName.mid(dot), Qt::CaseInsensitive);
}

QStringList openPanelExtensions()
{
    QStringList extensions;
    for (const FileEnding &row : platform::kFileEndings)
        extensions << QLatin1String(row.ending);
    return extensions;
}

} // namespace lists
