#include "lists/endings.h"

#include "app/filetypes.h"

namespace lists
{

namespace
{

bool endsWith(const QString &name, const char *ending)
{
    return name.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

} // namespace

FileKind kindOfName(const QString &name)
{
    if (endsWith(name, ".TIF") || endsWith(name, ".TIFF"))
        return FileKind::Tiff;
    if (endsWith(name, ".PDF"))
        return FileKind::Pdf;
    if (endsWith(name, ".JPG") || endsWith(name, ".JPE") || endsWith(name, ".JPEG"))
        return FileKind::Jpeg;
    if (endsWith(name, ".PNG"))
        return FileKind::Png;
    return FileKind::Other;
}

bool isAcceptedByDrop(const QString &name)
{
    return filetypes::accepts(FileTypes11::All(), name);
}

PreviewKind previewKindOfName(const QString &name)
{
    if (endsWith(name, ".JPG") || endsWith(name, ".JPEG") || endsWith(name, ".JFIF"))
        return PreviewKind::Jpeg;
    if (endsWith(name, ".TIF") || endsWith(name, ".TIFF"))
        return PreviewKind::Tiff;
    if (endsWith(name, ".PNG"))
        return PreviewKind::Png;
    if (endsWith(name, ".PDF"))
        return PreviewKind::Pdf;
    return PreviewKind::None;
}

QStringList folderFilterChoices()
{
    return {"Include All Supported File Types", "Include Only TIFF Documents", "Include Only PDF Documents",
            "Include Only JPEG Images", "Include Only PNG Images"};
}

QStringList filterEndings(const QString &loadfoldertype)
{
    const QStringList all{".JPG", ".JPEG", ".JPE", ".JFIF", ".TIF", ".TIFF", ".PDF", ".PNG"};
    const QList<QStringList> endings{
        all, {".TIF", ".TIFF"}, {".PDF"}, {".JPG", ".JPEG", ".JPE", ".JFIF"}, {".PNG"}};
    const QStringList choices = folderFilterChoices();
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (loadfoldertype.compare(choices[i], Qt::CaseInsensitive) == 0)
            return endings[i];
    return all;
}

bool matchesFilter(const QString &fileName, const QStringList &endings)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0)
        return false;
    return endings.contains(fileName.mid(dot), Qt::CaseInsensitive);
}

QStringList openPanelExtensions()
{
    return {"pdf", "tiff", "tif", "png", "jpg", "jpe", "jpeg", "jfif"};
}

} // namespace lists
