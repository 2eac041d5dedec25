/*
 * Settles a file's new name in two stages: first the extension is put right for a typed or
 * imported name, then the result is checked. The first stage refuses nothing, so an empty or
 * unusable name passes through it to newNameProblem(), which FolderRun::run asks before planning a
 * row.
 */
#include "rename/namerules.h"

#include "platform/filenames.h"
#include "rename/nameexpansion.h"

namespace renamer
{

namespace
{

constexpr qsizetype kNameBytesLimit = 255;

} // namespace

QString guardExtension(const QString &typed, const QString &fileExtension)
{
    if (typed.isEmpty() || fileExtension.isEmpty())
        return typed;
    const NameParts parts = splitName(typed);
    if (parts.extension.compare(fileExtension, Qt::CaseInsensitive) == 0)
        return typed;
    // The early return above keeps fileExtension non-empty here, so the name cannot end in a bare
    // dot.
    return parts.base + QLatin1Char('.') + fileExtension;
}

QString csvNewName(const QString &current, const QString &newName)
{
    if (newName.isEmpty())
        return current;
    const QString currentExtension = splitName(current).extension;
    const NameParts parts = splitName(newName);
    if (parts.extension.compare(currentExtension, Qt::CaseInsensitive) == 0)
        return newName;
    return joinName(parts.base, currentExtension);
}

bool namesOneEntry(const QString &name)
{
    // Control characters pass here, unlike in plainNameProblem(), because csvImportRows() looks up
    // names that exist already.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

QString plainNameProblem(const QString &name, const QString &current)
{
    if (name.isEmpty())
        return QStringLiteral("The new name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" is not a file name").arg(name);
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("The name holds a \"/\", which would move the file to another folder");
    if (platform::addsControlCharacter(name, current))
        return QStringLiteral("The name holds a line end or another control character");
    return QString();
}

QString newNameProblem(const QString &current, const QString &newName)
{
    // Goes first, as an empty name would pass both checks below.
    QString problem = plainNameProblem(newName, current);
    if (!problem.isEmpty())
        return problem;
    // Counts bytes, not characters: 200 letters of two bytes each make 400 and are refused.
    if (platform::nativePath(newName).size() > kNameBytesLimit)
        return QStringLiteral("The new name is longer than 255 bytes");
    if (newName.startsWith(QLatin1Char('.')) && !current.startsWith(QLatin1Char('.')))
        return QStringLiteral("The new name has nothing before its extension");
    return QString();
}

} // namespace renamer
