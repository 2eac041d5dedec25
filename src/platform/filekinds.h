#pragma once
// The kinds of document files, told by the ending of a name: one table for the
// lists (drops, the open panel, folder filters, the probe), the preview, the
// runs and the page helper. Endings are compared without regard to case, and
// only the last one counts ("scan.pdf.zip" is no document).
//
// Not every reader takes every ending: ".jfif" is read as JPEG by the runs and
// the preview but is not one of the lists' drop types, and the preview does
// not read ".jpe". The table says so per row rather than each reader keeping
// its own list.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace platform
{

enum class FileKind { Tiff, Pdf, Jpeg, Png, Other };

struct FileEnding {
    const char *ending; // lower case, without the dot
    FileKind kind;
    bool listed;    // one of the lists' document types (drops, the probe)
    bool previewed; // the preview reads it
};

// In the open panel's order.
inline constexpr std::array<FileEnding, 8> kFileEndings{{
    {"pdf", FileKind::Pdf, true, true},
    {"tiff", FileKind::Tiff, true, true},
    {"tif", FileKind::Tiff, true, true},
    {"png", FileKind::Png, true, true},
    {"jpg", FileKind::Jpeg, true, true},
    {"jpe", FileKind::Jpeg, true, false},
    {"jpeg", FileKind::Jpeg, true, true},
    {"jfif", FileKind::Jpeg, false, true},
}};

// The row of a file name's (or path's) last extension, or nullptr when it has
// none or one not in the table.
inline const FileEnding *fileEnding(QStringView name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return nullptr;
    const QStringView suffix = name.mid(dot + 1);
    for (const FileEnding &row : kFileEndings)
        if (suffix.compare(QLatin1String(row.ending), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// The kind the runs read a file as: every ending of the table counts.
inline FileKind fileKind(QStringView name)
{
    const FileEnding *row = fileEnding(name);
    return row ? row->kind : FileKind::Other;
}

// The endings of the rows that `take` accepts, with their dot, e.g. ".pdf".
template <typename Take> QStringList fileEndings(Take take)
{
    QStringList endings;
    for (const FileEnding &row : kFileEndings)
        if (take(row))
            endings << QLatin1Char('.') + QLatin1String(row.ending);
    return endings;
}

} // namespace platform
