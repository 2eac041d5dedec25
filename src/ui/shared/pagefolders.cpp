#include "ui/shared/pagefolders.h"

#include "app/appdata.h"
#include "platform/apppaths.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/publisher.h"

#include <QDir>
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
    // Neither is looked at here: either may lie on a share that stopped
    // answering. The dialog opens elsewhere where it is gone or silent.
    const QString remembered = current ? current() : QString();
    return remembered.isEmpty() ? fallback : remembered;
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
    // The dialog answers with the folder's path as it stands, its links
    // resolved: nothing here asks the folder itself.
    return platform::dialogs::chooseFolder(parent, title, prompt, startDir);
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

QString runFolder(const QString &text)
{
    QString given = text.trimmed();
    if (given.isEmpty())
        return {};
    const QString canonical = platform::isFolder(given) ? platform::canonicalPath(given) : QString();
    if (!canonical.isEmpty())
        return canonical;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    return given;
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
