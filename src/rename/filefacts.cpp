#include "rename/filefacts.h"

#include "platform/filenames.h"

#include <QFileInfo>

namespace renamer
{

namespace
{

QDateTime fromNs(qint64 ns)
{
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000);
}

} // namespace

FileFacts fileFacts(const QString &path)
{
    FileFacts facts;
    facts.name = QFileInfo(path).fileName();
    // Through the file-call helper: a file on a share that stopped answering
    // costs its share one stuck stretch, and its dates are not known.
    const platform::PathFacts found = platform::pathFacts(path, platform::LastLink::NotFollowed);
    if (!found.exists)
        return facts;
    facts.modified = fromNs(found.modifiedNs);
    facts.created = found.bornKnown ? fromNs(found.bornNs) : facts.modified;
    return facts;
}

} // namespace renamer
