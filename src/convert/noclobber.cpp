#include "convert/noclobber.h"

#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

namespace convert
{
namespace
{
QString pathKey(const QString &path)
{
    return QDir::cleanPath(path).toCaseFolded();
}

// Whether anything (a dangling link too) holds the name, asked by the
// file-call helper. A folder that stopped answering, or a run being stopped,
// tells nothing: the name is taken as free, and the output's placement,
// which never replaces a file under a name chosen to avoid one, finds out.
bool onDisk(const QString &path)
{
    const platform::PathFacts facts = platform::pathFacts(path, platform::LastLink::NotFollowed);
    return facts.exists || facts.link;
}
} // namespace

QString newName(const QString &wanted, qint64 n)
{
    const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no extension, or a name that only starts with a dot
        dot = wanted.size();
    const QString suffix = n <= 1 ? QStringLiteral("_new") : QStringLiteral("_new%1").arg(n);
    return wanted.left(dot) + suffix + wanted.mid(dot);
}

OutputNames::OutputNames(const QStringList &sources)
{
    // The files of one folder are asked for in one call (a run's sources
    // mostly share a few folders); a link, and a name that call leaves
    // unanswered, is asked for alone.
    std::map<QString, QStringList> byFolder;
    for (const QString &path : sources) {
        m_names.insert(pathKey(path));
        const QFileInfo file(path);
        const QString name = file.fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            byFolder[QString()].push_back(path);
        else
            byFolder[file.absolutePath()].push_back(name);
    }
    const auto alone = [this](const QString &path) {
        if (const auto id = platform::fileIdentity(path))
            m_files.push_back(*id);
    };
    for (const auto &[folder, names] : byFolder) {
        if (folder.isEmpty()) {
            for (const QString &path : names)
                alone(path);
            continue;
        }
        for (qsizetype from = 0; from < names.size(); from += qsizetype(platform::filecall::maxNames)) {
            const QStringList some = names.mid(from, qsizetype(platform::filecall::maxNames));
            const std::vector<platform::FolderFile> files =
                platform::filesInFolder(folder, some, some, false);
            for (qsizetype k = 0; k < some.size(); ++k) {
                const std::optional<platform::PathFacts> &facts = files[size_t(k)].facts;
                if (!facts)
                    alone(QDir(folder).filePath(some[k]));
                else if (facts->exists)
                    m_files.push_back({facts->device, facts->inode});
            }
        }
    }
}

bool OutputNames::taken(const QString &path) const
{
    if (m_names.contains(pathKey(path)))
        return true;
    const auto id = platform::fileIdentity(path);
    return id && std::find(m_files.begin(), m_files.end(), *id) != m_files.end();
}

OutputNames::Choice OutputNames::choose(const QString &wanted) const
{
    Choice choice;
    if (!taken(wanted)) {
        choice.path = wanted;
        return choice;
    }
    qint64 n = 1;
    while (taken(newName(wanted, n)) || onDisk(newName(wanted, n)))
        ++n;
    choice.path = newName(wanted, n);
    choice.avoided = true;
    choice.publishing.placement = platform::Placement::NoReplace;
    choice.publishing.nextName = [wanted, n](int next) {
        return platform::nativePath(newName(wanted, n + next - 1));
    };
    return choice;
}

void OutputNames::reserve(const QString &path)
{
    m_names.insert(pathKey(path));
}

void OutputNames::written(const QString &path)
{
    reserve(path);
    if (const auto id = platform::fileIdentity(path))
        m_files.push_back(*id);
}

} // namespace convert
