#include "lists/folderwalk.h"

#include "lists/endings.h"
#include "platform/filenames.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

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

// A folder's names, each with what it is, in the order a folder load takes
// them; none when the folder cannot be listed (`why` then says so).
std::vector<platform::FolderEntry> sortedEntries(const QString &folder, platform::Error *why = nullptr)
{
    platform::Result<std::vector<platform::FolderEntry>> listed = platform::listFolder(folder, true);
    if (!listed) {
        if (why)
            *why = listed.error();
        return {};
    }
    std::vector<platform::FolderEntry> entries = std::move(listed).value();
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry &a, const platform::FolderEntry &b) { return a.name < b.name; });
    return entries;
}

// What an entry is with its link followed: `exists` false for a link that
// leads nowhere (or a name gone since it was listed).
struct EntryKind {
    bool exists = false;
    bool folder = false;
};
EntryKind kindOf(const platform::FolderEntry &entry)
{
    const quint32 mode = S_ISLNK(entry.mode) ? entry.targetMode : entry.mode;
    return {entry.known && mode != 0, S_ISDIR(mode)};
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
    if (canonical.isEmpty()) {
        // Not there, or its share does not answer: only the second is said.
        if (platform::pathFacts(folder).unanswered)
            result.notes << unreadableFolderLine(folder, platform::unansweredWords());
        return;
    }
    if (visited.contains(canonical))
        return;
    visited.insert(canonical);

    platform::Error why;
    const std::vector<platform::FolderEntry> entries = sortedEntries(canonical, &why);
    if (!why.message.isEmpty()) {
        if (why.kind != platform::ErrorKind::Stopped)
            result.notes << unreadableFolderLine(
                folder, why.kind == platform::ErrorKind::Unanswered ? platform::unansweredWords() : QString());
        return;
    }
    for (const platform::FolderEntry &entry : entries) {
        if (stopped && stopped())
            return;
        const QString entryPath = joined(canonical, entry.name);
        const EntryKind kind = kindOf(entry);
        // A link stands for what it points at; a broken one for nothing.
        const QString path = S_ISLNK(entry.mode) && kind.exists ? platform::canonicalPath(entryPath) : entryPath;
        if (!kind.exists || path.isEmpty())
            continue;
        const QString name = nameOf(path);
        if (isApplication(name))
            continue;
        if (kind.folder && recursive) {
            walk(path);
            continue;
        }
        if (matchesFilter(name, endings))
            result.files.push_back({path, name});
    }
}

} // namespace

QString unreadableFolderLine(const QString &folder, const QString &why)
{
    const QString line = QStringLiteral("The folder ") + platform::shownName(QDir::toNativeSeparators(folder)) +
                         QStringLiteral(" could not be read");
    return why.isEmpty() ? line : line + QStringLiteral(": ") + platform::inSentence(why);
}

FolderWalk loadrecursive(const QString &folder, bool recursive, const QStringList &endings,
                         const std::function<bool()> &stopped)
{
    Walker walker{recursive, endings, stopped, {}, {}};
    walker.walk(folder);
    return std::move(walker.result);
}

FolderWalk filesDirectlyIn(const QString &folder)
{
    FolderWalk walk;
    const QString absolute = QDir(folder).absolutePath();
    platform::Error why;
    for (const platform::FolderEntry &entry : sortedEntries(absolute, &why))
        if (const EntryKind kind = kindOf(entry); kind.exists && !kind.folder)
            walk.files.push_back({joined(absolute, entry.name), entry.name});
    // A folder whose share stopped answering says so; one that is gone, or
    // may not be read, adds nothing, as ever.
    if (why.kind == platform::ErrorKind::Unanswered && !why.message.isEmpty())
        walk.notes << unreadableFolderLine(folder, platform::unansweredWords());
    return walk;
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
