/*
 * Works out the application's paths, where only ensureFolder() creates anything. Info.plist and
 * Resources both hang from contentsDir(), so its environment override moves them together. The
 * folder check does no look of its own: it puts facts already gathered into words.
 */
#include "platform/apppaths.h"

#include "platform/filenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

QString contentsDir()
{
    const QByteArray overrideDir = qgetenv("FOLVANE_BUNDLE_DIR");
    if (!overrideDir.isEmpty())
        return QDir(QString::fromLocal8Bit(overrideDir)).filePath("Contents");
    // Contents/MacOS/Folvane -> Contents
    return QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
}

QString infoPlistPath()
{
    return contentsDir() + "/Info.plist";
}

QString resourcesDir()
{
    return contentsDir() + "/Resources";
}

QString appDataFolder(const QString &bundleId)
{
    // The generic location carries no application name of Qt's, so the identifier alone names the
    // folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(bundleId);
}

bool ensureFolder(const QString &path)
{
    // Missing parents are created too, and a folder already there counts as success.
    return QDir().mkpath(path);
}

QString whyFolderCannotTakeFiles(const FolderRoom &room)
{
    // The first match wins, so an unfinished look is told before what it may have left unset:
    // unanswered with exists false gives "it stopped answering".
    if (room.facts.unanswered)
        return QStringLiteral("it stopped answering");
    if (room.facts.stopped)
        return QStringLiteral("the run was stopped");
    if (!room.facts.exists)
        return QStringLiteral("it cannot be found");
    if (!room.facts.isFolder)
        return QStringLiteral("it is not a folder");
    if (!room.writable)
        return QStringLiteral("it cannot be written to");
    return {};
}

QString preferencesFile(const QString &bundleId)
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // A relative value is ignored like an unset one, else the file would move with the working
    // directory: "conf" gives ~/.config.
    if (base.isEmpty() || !QFileInfo(base).isAbsolute())
        base = QDir::homePath() + "/.config";
    return QDir(base).filePath(bundleId + ".conf");
}

QString documentsFolder()
{
    // Not looked at here: it may be a link into a share that stopped
    // answering. A dialog that starts there looks at it itself.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

} // namespace platform
