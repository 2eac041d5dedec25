#pragma once
// Pure pieces of the optimizer run: the size text of a file and where each
// listed PDF's compressed copy goes.

#include "optimizer/optimizeroptions.h"
#include "platform/publisher.h"

#include <QString>
#include <functional>
#include <optional>

namespace pdfoptimizer
{

// The size of a file in kilobytes of 1000 bytes, as "###,###,###,###.00" in
// the C locale: 1234567 bytes give "1,234.57", 500 give ".50"; "0" when the
// file cannot be measured.
QString getfilesize(const QString &path);
QString sizetext(qint64 bytes);

// Identity of a file on disk (device and inode), none when it does not exist.
using FileIdentity = platform::FileIdentity;
using IdentityOf = std::function<std::optional<FileIdentity>(const QString &path)>;
inline std::optional<FileIdentity> fileidentity(const QString &path)
{
    return platform::fileIdentity(path);
}

// Where one job's output goes: a path in the save folder, or none when every
// name it could take is one of the run's sources. `line` tells the user about
// a changed name or a refusal ("" when the plain name is used).
struct OutputPlan {
    QString output;
    QString line;
};

// Plans the outputs of a run in list order. No output takes the place of a
// source of the run (same device and inode, so a linked save folder or a hard
// link is caught): the name becomes "Compressed_" + name, and a row whose
// prefixed name is a source too is refused. Two rows that would write one name
// keep the first; the later becomes "<name> (2).pdf" (3, 4 ...).
std::vector<OutputPlan> planoutputs(const QString &savefolder, const OptimizerJobs &jobs,
                                    const IdentityOf &identityof = fileidentity);

} // namespace pdfoptimizer
