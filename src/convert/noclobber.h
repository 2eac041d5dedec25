#pragma once

// The rule that keeps a run from writing over its own files or a file nobody
// listed.
//
// An output may never replace one of the run's inputs, nor a file the same run
// has already written. Files are compared by device and inode, so a save
// folder reached through a link or a hard link to a source is caught; names
// that do not exist yet (a file still being written, a source gone since) are
// compared as cleaned paths without regard to case. A name taken so becomes
// stem + "_new", "_new2", "_new3" … + extension, the first that is none of
// those and not on the disk, and is published without replacing (should the
// name be taken meanwhile, the next one is used). An output under the name
// its options give replaces an earlier file of that name that the run did not
// list or write.
//
// One object belongs to one run thread.

#include "platform/publisher.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace convert
{

// stem + "_new" (n = 1), "_new<n>" (n > 1) + extension; the extension is what
// follows the last dot of the file name (none: appended at the end).
QString newName(const QString &wanted, qint64 n);

class OutputNames
{
public:
    explicit OutputNames(const QStringList &sources);
    // The paths of a run's rows.
    template <class Rows> static QStringList pathsOf(const Rows &rows)
    {
        QStringList paths;
        for (const auto &row : rows)
            paths << row.path();
        return paths;
    }

    struct Choice {
        QString path;
        bool avoided = false; // a "_new" name
        platform::PublishOptions publishing;
    };
    Choice choose(const QString &wanted) const;

    // A name the run is writing now (a multipage file still open).
    void reserve(const QString &path);
    // A file the run has published.
    void written(const QString &path);

private:
    bool taken(const QString &path) const;

    std::vector<platform::FileIdentity> m_files;
    QSet<QString> m_names;
};

} // namespace convert
