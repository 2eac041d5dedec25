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
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(bundleId);
}

bool ensureFolder(const QString &path)
{
    return QDir().mkpath(path);
}

QString whyFolderCannotTakeFiles(const QString &folder)
{
    // Without trailing "/", so that a file given as a folder is told as such.
    QByteArray path = nativePath(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty())
        return QStringLiteral("it cannot be found");
    // Asked by the file-call helper first: a folder on a share that stopped
    // answering holds no thread of ours. What it does not ask (the rights)
    // is asked here of a folder that answered a moment ago.
    const PathFacts facts = pathFacts(pathFromNative(path));
    if (facts.unanswered)
        return QStringLiteral("it stopped answering");
    if (!facts.exists)
        return QStringLiteral("it cannot be found");
    if (!facts.isFolder)
        return QStringLiteral("it is not a folder");
    // The effective rights, as a file made there would meet them.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("it cannot be written to");
    return {};
}

QString preferencesFile(const QString &bundleId)
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QFileInfo(base).isAbsolute())
        base = QDir::homePath() + "/.config";
    return QDir(base).filePath(bundleId + ".conf");
}

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

} // namespace platform
