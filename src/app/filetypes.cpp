/*
 * Matches files to named document types by extension. Each type is a function-local static built
 * on its first call, from the listed rows of the file-kind table except for the fixed .csv type,
 * and lives until the program ends, so the pointers byName() hands out stay valid. accepts()
 * splits a list of names, looks each up through byName() and compares the file's extension with
 * that type's.
 */
#include "app/filetypes.h"

#include "platform/filekinds.h"

#include <QFileInfo>

namespace
{

using platform::FileEnding;
using platform::FileKind;

// The extensions of the lists' document types of one kind.
QStringList listedEndings(FileKind kind)
{
    return platform::fileEndings([kind](const FileEnding &row) { return row.listed && row.kind == kind; });
}

} // namespace

namespace FileTypes11
{

const FileType &ImageAll()
{
    // The kind is not tested here, so the extensions of the PDF, TIFF, PNG and JPEG types below
    // are all in this one too.
    static const FileType type = {"image/all",
                                  platform::fileEndings([](const FileEnding &row) { return row.listed; })};
    return type;
}

const FileType &Pdf()
{
    static const FileType type = {"application/pdf", listedEndings(FileKind::Pdf)};
    return type;
}

const FileType &ImageXTiff()
{
    static const FileType type = {"image/x-tiff", listedEndings(FileKind::Tiff)};
    return type;
}

const FileType &ImagePng()
{
    static const FileType type = {"image/png", listedEndings(FileKind::Png)};
    return type;
}

const FileType &ImageTiff()
{
    static const FileType type = {"image/tiff", listedEndings(FileKind::Tiff)};
    return type;
}

const FileType &ImageJpeg()
{
    static const FileType type = {"image/jpeg", listedEndings(FileKind::Jpeg)};
    return type;
}

QString All()
{
    // Each name must equal a Name above, case included, since accepts() skips one that byName()
    // does not find.
    return QStringLiteral("image/all;application/pdf;image/x-tiff;image/png;image/tiff;image/jpeg");
}

} // namespace FileTypes11

namespace csvfiletype
{

const FileType &csvfile()
{
    static const FileType type = {"csvfile", {".csv"}};
    return type;
}

} // namespace csvfiletype

namespace filetypes
{

const FileType *byName(const QString &name)
{
    for (const FileType *type :
         {&FileTypes11::ImageAll(), &FileTypes11::Pdf(), &FileTypes11::ImageXTiff(), &FileTypes11::ImagePng(),
          &FileTypes11::ImageTiff(), &FileTypes11::ImageJpeg(), &csvfiletype::csvfile()}) {
        if (type->Name == name)
            return type;
    }
    return nullptr;
}

bool accepts(const QString &typeNames, const QString &filePath)
{
    // Only the part after the last dot counts: "scan.v2.PDF" gives "PDF", then ".pdf" below, the
    // form that Extensions holds.
    const QString suffix = QFileInfo(filePath).suffix();
    if (suffix.isEmpty())
        return false;
    const QString extension = "." + suffix.toLower();
    for (const QString &name : typeNames.split(';', Qt::SkipEmptyParts)) {
        const FileType *type = byName(name.trimmed());
        if (type && type->Extensions.contains(extension))
            return true;
    }
    return false;
}

QString dialogFilter(const FileType &type)
{
    QStringList patterns;
    for (const QString &extension : type.Extensions)
        patterns << "*" + extension << "*" + extension.toUpper();
    return type.Name + " (" + patterns.join(' ') + ")";
}

} // namespace filetypes
