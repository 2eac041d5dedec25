#include "lists/folderwalk.h"

#include "lists/endings.h"
#include "platform/filenames.h"

#include <QDir>
#include <QSet>
#include <algorithm>

namespace lists
{

namespace
{

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Application folders are packages: never entered, never collected.
bool isApplication(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0;
}

// A folder's names in the order a folder load takes them.
QStringList sortedEntries(const std::optional<QStringList> &entries)
{
    QStringList names = entries.value_or(QStringList());
    std::sort(names.begin(), names.end());
    return names;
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
    const QString canonical = platform::canonicalPath(folder);
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const std::optional<QStringList> entries = platform::folderEntries(canonical);
    if (!entries) {
        result.notes << unreadableFolderLine(folder);
        return;
    }
    for (const QString &entry : sortedEntries(entries)) {
        if (stopped && stopped())
            return;
        const QString entryPath = joined(canonical, entry);
        const platform::PathFacts facts = platform::pathFacts(entryPath);
        // A link stands for what it points at; a broken one for nothing.
        const QString path = facts.link ? platform::canonicalPath(entryPath) : entryPath;
        if (!facts.exists || path.isEmpty())
            continue;
        const QString name = nameOf(path);
        if (isApplication(name))
            continue;
        if (facts.isFolder && recursive) {
            walk(path);
            continue;
        }
        if (matchesFilter(name, endings))
            result.files.push_back({path, name});
    }
}

} // namespace

QString unreadableFolderLine(const QString &folder)
{
    return QStringLiteral("The folder ") + platform::shownName(QDir::toNativeSeparators(folder)) +
           QStringLiteral(" could not be read");
}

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
    const QString absolute = QDir(folder).absolutePath();
    for (const QString &name : sortedEntries(platform::folderEntries(absolute))) {
        const QString path = joined(absolute, name);
        if (const platform::PathFacts facts = platform::pathFacts(path); facts.exists && !facts.isFolder)
            files.push_back({path, name});
    }
    return files;
}

std::vector<DropBufferRow> rowsOfPaths(const QStringList &paths)
{
    std::vector<DropBufferRow> files;
    for (const QString &path : paths) {
        const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
        files.push_back({absolute, nameOf(absolute)});
    }
    return files;
}

} // namespace lists
