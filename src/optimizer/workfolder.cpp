#include "optimizer/workfolder.h"

#include "platform/writeridentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfoptimizer
{

namespace
{

const char *const prefix = "folvane-optimizer-";

// Removes the files of the folder open as `fd`, then the folder; nothing when
// it holds anything but files (nothing of ours does).
bool removeFolderOfFiles(int parent, const QByteArray &name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    QList<QByteArray> files;
    bool onlyFiles = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        struct stat info {
        };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
            onlyFiles = false;
            break;
        }
        files << entryName;
    }
    if (onlyFiles)
        for (const QByteArray &file : files)
            ::unlinkat(fd, file.constData(), 0);
    ::closedir(dir);
    return onlyFiles && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

QString workFolderPattern(const QString &tempFolder)
{
    return QDir(tempFolder).filePath(QString::fromLatin1(prefix) + platform::writerTag() + "-XXXXXX");
}

QStringList removeStaleWorkFolders(const QString &tempFolder)
{
    static const QRegularExpression shape(
        QStringLiteral("^folvane-optimizer-([0-9]+-[0-9]+)-[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QByteArray path = QFile::encodeName(tempFolder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return removed;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return removed;
    }
    QList<QByteArray> stale;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const QRegularExpressionMatch match = shape.match(QString::fromLatin1(name));
        struct stat info {
        };
        if (!name.startsWith(prefix) || !match.hasMatch() ||
            ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid() || !platform::writerGone(match.captured(1)))
            continue;
        stale << name;
    }
    for (const QByteArray &name : stale)
        if (removeFolderOfFiles(fd, name))
            removed << QFile::decodeName(path + '/' + name);
    ::closedir(dir);
    return removed;
}

} // namespace pdfoptimizer
