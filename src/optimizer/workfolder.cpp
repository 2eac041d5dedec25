#include "optimizer/workfolder.h"

#include "platform/writeridentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pdfoptimizer
{

namespace
{

const char *const prefix = "folvane-optimizer-";

// The entries of the folder open as `fd`, each with what it is (links not
// followed); the descriptor stays the caller's.
std::vector<std::pair<QByteArray, struct stat>> entriesOf(int fd)
{
    std::vector<std::pair<QByteArray, struct stat>> entries;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return entries;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat info {
        };
        if (name != "." && name != ".." && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            entries.emplace_back(name, info);
    }
    ::closedir(dir);
    return entries;
}

// Removes the folder `name` in the folder open as `parent` with its files;
// nothing when it holds anything but files (nothing of ours does).
bool removeFolderOfFiles(int parent, const QByteArray &name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto entries = entriesOf(fd);
    bool onlyFiles = true;
    for (const auto &[file, info] : entries)
        onlyFiles = onlyFiles && S_ISREG(info.st_mode);
    if (onlyFiles)
        for (const auto &[file, info] : entries)
            ::unlinkat(fd, file.constData(), 0);
    ::close(fd);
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
    for (const auto &[name, info] : entriesOf(fd)) {
        const QRegularExpressionMatch match = shape.match(QString::fromLatin1(name));
        if (name.startsWith(prefix) && match.hasMatch() && S_ISDIR(info.st_mode) &&
            info.st_uid == ::getuid() && platform::writerGone(match.captured(1)) &&
            removeFolderOfFiles(fd, name))
            removed << QFile::decodeName(path + '/' + name);
    }
    ::close(fd);
    return removed;
}

} // namespace pdfoptimizer
