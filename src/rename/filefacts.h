#pragma once
// The facts the name pattern reads of a file on disk: its name and its two
// dates. A link is taken as itself, never as what it points to. The creation
// date is the birth time where the file system keeps one, else the
// modification date. Asked of the file-call helper (platform/filecalls.h),
// the files of one folder a few hundred in a call; any thread.

#include "platform/filenames.h"
#include "rename/renameoptions.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace renamer
{

// Dates are invalid when the file cannot be examined (it is gone, or its
// share stopped answering).
FileFacts fileFacts(const QString &path);

// What platform::lookInFolder() tells of each of `paths`, the paths that lie
// in one folder one after another asked for together.
std::vector<platform::NameLook> looksOf(const QStringList &paths, bool tryRead);

// The facts of a list's files (fileFacts() of each), asked for as the list is
// gone through in its order: the first file not asked for yet brings those
// of the next few hundred with it. One thread at a time.
class FactsAhead
{
public:
    explicit FactsAhead(QStringList paths);
    FileFacts at(qsizetype index);

private:
    QStringList m_paths;
    std::vector<bool> m_asked;
    std::vector<std::optional<FileFacts>> m_known;
};

} // namespace renamer
