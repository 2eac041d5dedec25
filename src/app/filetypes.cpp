#include "app/filetypes.h"

#include <QFileInfo>

namespace FileTypes11
{

const FileType &ImageAll()
{
    static const FileType type = {"image/all", {".pdf", ".tif", ".tiff", ".png", ".jpg", ".jpeg", ".jpe"}};
    return type;
}

const FileType &Pdf()
{
    static const FileType type = {"application/pdf", {".pdf"}};
    return type;
}

const FileType &ImageXTiff()
{
    static const FileType type = {"image/x-tiff", {".tif", ".tiff"}};
    return type;
}

const FileType &ImagePng()
{
    static const FileType type = {"image/png", {".png"}};
    return type;
}

const FileType &ImageTiff()
{
    static const FileType type = {"image/tiff", {".tif", ".tiff"}};
    return type;
}

const FileType &ImageJpeg()
{
    static const FileType type = {"image/jpeg", {".jpe", ".jpeg", ".jpg"}};
    return type;
}

QString All()
{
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
