/*
 * Turns byte counts into size text and settles every output path of a run before its first file is
 * written. Planning compares file identities, not path strings, and changes nothing on disk. The
 * plans match the jobs index by index, which the run relies on when it pairs them.
 */
#include "optimizer/naming.h"

#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace pdfoptimizer
{

QString sizetext(qint64 bytes)
{
    // Hundredths of a kilobyte, a half rounded up.
    const qint64 cents = (std::max<qint64>(bytes, 0) + 5) / 10;
    // 1005000 bytes are 100500 hundredths, so whole is 1005: the first pass gives "005", padded
    // because more digits follow, then a comma, and the second puts "1" in front, for "1,005.00".
    qint64 whole = cents / 100;
    QString grouped;
    while (whole > 0) {
        const qint64 group = whole % 1000;
        whole /= 1000;
        grouped.prepend(whole > 0 ? QStringLiteral("%1").arg(group, 3, 10, QLatin1Char('0'))
                                  : QString::number(group));
        if (whole > 0)
            grouped.prepend(QLatin1Char(','));
    }
    return grouped + QLatin1Char('.') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString getfilesize(const QString &path)
{
    const platform::PathFacts info = platform::pathFacts(path);
    // A folder or a missing file gives "0", while an empty file gives ".00".
    if (path.isEmpty() || !info.exists || !info.isFile)
        return QStringLiteral("0");
    return sizetext(info.size);
}

std::vector<OutputPlan> planoutputs(const QString &savefolder, const OptimizerJobs &jobs,
                                    const IdentityOf &identityof)
{
    // Gathered from all jobs first, so that an early row cannot take the place of a PDF listed
    // further down.
    std::vector<FileIdentity> sources;
    for (const OptimizerJob &job : jobs)
        if (const auto id = identityof(job.path))
            sources.push_back(*id);
    auto isasource = [&](const QString &path) {
        const auto id = identityof(path);
        return id && std::find(sources.begin(), sources.end(), *id) != sources.end();
    };

    const QDir folder(savefolder);
    QSet<QString> taken;
    std::vector<OutputPlan> plans;
    for (const OptimizerJob &job : jobs) {
        const QString name = QFileInfo(job.path).fileName();
        OutputPlan plan;
        QString chosen = name;
        if (isasource(folder.filePath(chosen))) {
            chosen = QStringLiteral("Compressed_") + name;
            if (isasource(folder.filePath(chosen))) {
                plan.line = name + QStringLiteral(
                                       " was not compressed: its compressed copy would replace a listed PDF");
                // A refused row still gets a plan, with an empty output, to keep the indexes in
                // step.
                plans.push_back(plan);
                continue;
            }
        }
        if (taken.contains(chosen)) {
            // Only the last suffix is split off: a second "a.b.pdf" becomes "a.b (2).pdf".
            const QString stem = QFileInfo(chosen).completeBaseName();
            const QString suffix = QFileInfo(chosen).suffix();
            for (int n = 2;; ++n) {
                const QString next = QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix);
                if (!taken.contains(next) && !isasource(folder.filePath(next))) {
                    chosen = next;
                    break;
                }
            }
            plan.line = name + QStringLiteral(" is saved as ") + chosen +
                        QStringLiteral(": another listed PDF has the same name");
        }
        taken.insert(chosen);
        plan.output = folder.filePath(chosen);
        plans.push_back(plan);
    }
    return plans;
}

} // namespace pdfoptimizer
