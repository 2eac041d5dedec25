/*
 * Finds the name and dates of files, either of one alone or of a list in batches. A batch is cut
 * into runs of neighbouring paths that share a folder, with one call for a run. FactsAhead keeps
 * the answers of a batch until they are fetched, and falls back to asking for a single file where
 * the batch gave none.
 */
#include "rename/filefacts.h"

#include "platform/filecallprotocol.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace renamer
{

namespace
{

QDateTime fromNs(qint64 ns)
{
    // Whole milliseconds, the rest cut off: 1999999 ns gives 1 ms.
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000);
}

FileFacts factsFrom(const QString &path, const platform::PathFacts &found)
{
    FileFacts facts;
    facts.name = QFileInfo(path).fileName();
    // The name comes from the path, so it is filled in even for a file that is gone.
    if (!found.exists)
        return facts;
    facts.modified = fromNs(found.modifiedNs);
    facts.created = found.bornKnown ? fromNs(found.bornNs) : facts.modified;
    return facts;
}

// The folder a path lies in, and its name there.
std::pair<QString, QString> folderAndName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QStringLiteral("."), path};
    // The root keeps its slash: "/a" gives "/" and "a", where left(0) would give an empty folder.
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

} // namespace

FileFacts fileFacts(const QString &path)
{
    // Through the file-call helper: a file on a share that stopped answering
    // costs its share one stuck stretch, and its dates are not known.
    return factsFrom(path, platform::pathFacts(path, platform::LastLink::NotFollowed));
}

std::vector<platform::NameLook> looksOf(const QStringList &paths, bool tryRead)
{
    std::vector<platform::NameLook> looks(size_t(paths.size()));
    // Paths a/1, a/2, b/3, a/4 make three calls, for a, b and a again, so sort by folder to save
    // calls. The results land at the places of their paths, which needs one look for a name, in
    // the order of the names.
    for (qsizetype first = 0; first < paths.size();) {
        const QString folder = folderAndName(paths[first]).first;
        QStringList names;
        qsizetype end = first;
        for (; end < paths.size(); ++end) {
            const auto [in, name] = folderAndName(paths[end]);
            if (in != folder)
                break;
            names << name;
        }
        std::vector<platform::NameLook> found = platform::lookInFolder(folder, names, tryRead);
        std::move(found.begin(), found.end(), looks.begin() + first);
        first = end;
    }
    return looks;
}

FactsAhead::FactsAhead(QStringList paths)
    : m_paths(std::move(paths)), m_asked(size_t(m_paths.size()), false), m_known(size_t(m_paths.size()))
{
}

FileFacts FactsAhead::at(qsizetype index)
{
    if (index < 0 || index >= m_paths.size())
        return {};
    if (!m_asked[size_t(index)]) {
        const QStringList ahead = m_paths.mid(index, qsizetype(platform::filecall::maxNames));
        const std::vector<platform::NameLook> looks = looksOf(ahead, false);
        for (qsizetype k = 0; k < ahead.size(); ++k) {
            // Marked even without an answer, so a file that failed does not bring on another
            // batch.
            m_asked[size_t(index + k)] = true;
            if (looks[size_t(k)].facts)
                m_known[size_t(index + k)] = factsFrom(ahead[k], *looks[size_t(k)].facts);
        }
    }
    // One that was not answered with the others is asked for alone.
    std::optional<FileFacts> &known = m_known[size_t(index)];
    // The kept facts are handed out once and then let go; a second call for the same index asks
    // for that file again.
    FileFacts facts = known ? std::move(*known) : fileFacts(m_paths[index]);
    known.reset();
    return facts;
}

} // namespace renamer
