#include "ui/shared/pagefolders.h"

#include "app/appdata.h"
#include "platform/apppaths.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/publisher.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace pagefolders
{

namespace
{

void writeFolderRecord(const QString &fileName, const QString &folder)
{
    const QString dir = appdata::ensureFolder();
    if (dir.isEmpty())
        return;
    platform::writeFile(QDir(dir).filePath(fileName), folder.toUtf8());
}

} // namespace

DialogFolder DialogFolder::in(QString *folder)
{
    if (!folder)
        return {};
    return {[folder] { return *folder; }, [folder](const QString &chosen) { *folder = chosen; }};
}

QString DialogFolder::startOr(const QString &fallback) const
{
    const QString remembered = current ? current() : QString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return QFileInfo(fallback).isDir() ? fallback : QDir::homePath();
}

QString DialogFolder::startOrDocuments() const
{
    return startOr(platform::documentsFolder());
}

void DialogFolder::set(const QString &folder) const
{
    if (remember)
        remember(folder);
}

std::optional<QString> chooseCanonicalFolder(QWidget *parent, const QString &title, const QString &prompt,
                                             const QString &startDir)
{
    const std::optional<QString> chosen = platform::dialogs::chooseFolder(parent, title, prompt, startDir);
    if (!chosen)
        return std::nullopt;
    const QFileInfo info(*chosen);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isDir())
        return std::nullopt;
    return canonical;
}

QString folderFieldText(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString canonicalFolderOf(const QLineEdit *field)
{
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return {};
    // Asked by the file-call helper: a folder on a share that stopped
    // answering holds the window no longer than its stuck stretch, and no
    // longer than its patience where the caller set one.
    return platform::isFolder(text) ? platform::canonicalPath(text) : QString();
}

void chooseSaveFolder(QWidget *parent, const DialogFolder &remembered, QLineEdit *field,
                      const QString &recordName)
{
    const auto folder =
        chooseCanonicalFolder(parent, QStringLiteral("Save Files in ..."),
                              QStringLiteral("Select the Folder which you want to save the Files In ..."),
                              remembered.startOrDocuments());
    if (!folder)
        return;
    remembered.set(*folder);
    field->setText(folderFieldText(*folder));
    writeFolderRecord(recordName, *folder);
}

} // namespace pagefolders
