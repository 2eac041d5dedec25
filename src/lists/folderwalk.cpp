#include "lists/folderwalk.h"

#include "lists/endings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace lists
{

namespace
{

// Application folders are packages: never entered, never collected.
bool isApplication(const QFileInfo &item)
{
    return item.suffix().compare("app", Qt::CaseInsensitive) == 0;
}

struct Walker {
    bool recursive;
    const QStringList &endings;
    const std::function<bool()> &stopped;
    QSet<QString> visited;
    FolderWalk result;

    void walk(const QString &folder);
};

void Walker::walk(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    QDir dir(canonical);
    if (!QFileInfo(canonical).isReadable() || !dir.isReadable()) {
        result.unreadableFolders << QDir::toNativeSeparators(folder);
        return;
    }
    const QFileInfoList items =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : items) {
        if (stopped && stopped())
            return;
        // A link stands for what it points at; a broken one for nothing.
        const QFileInfo item = entry.isSymLink() ? QFileInfo(entry.canonicalFilePath()) : entry;
        if (!item.exists() || isApplication(item))
            continue;
        if (item.isDir()) {
            if (recursive)
                walk(item.absoluteFilePath());
            continue;
        }
        if (matchesFilter(item.fileName(), endings))
            result.files.push_back({item.absoluteFilePath(), item.fileName()});
    }
}

} // namespace

FolderWalk loadrecursive(const QString &folder, bool recursive, const QStringList &endings,
                         const std::function<bool()> &stopped)
{
    Walker walker{recursive, endings, stopped, {}, {}};
    walker.walk(folder);
    return std::move(walker.result);
}

std::vector<DropBufferRow> filesDirectlyIn(const QString &folder)
{
    std::vector<DropBufferRow> files;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries)
        files.push_back({entry.absoluteFilePath(), entry.fileName()});
    return files;
}

std::vector<DropBufferRow> rowsOfPaths(const QStringList &paths)
{
    std::vector<DropBufferRow> files;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        files.push_back({file.absoluteFilePath(), file.fileName()});
    }
    return files;
}

} // namespace lists
