/*
 * Names, writes and reports the list of inputs a run could not process. writeErrorList checks the
 * folder, then publishes the text under a name from errorListName. The caller turns the resulting
 * path into errorListLine, or the failure's reason into errorListFailedLines, which repeats the
 * entries themselves.
 */
#include "convert/errorlist.h"

#include "platform/filenames.h"
#include "platform/publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace convert
{

QString errorListName(const QDateTime &when, int copy)
{
    // The time carries no colons, which Windows file names forbid: 14:05:09 becomes "140509", and
    // copy 2 of it ends in "140509 2.txt".
    QString name = QStringLiteral("FOLV Error List ") + when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    if (copy > 1)
        name += ' ' + QString::number(copy);
    return name + QStringLiteral(".txt");
}

platform::Result<QString> writeErrorList(const QString &folder, const QString &entries, const QDateTime &when)
{
    using R = platform::Result<QString>;
    const QDir dir(QDir::fromNativeSeparators(folder));
    // Asked by the file-call helper: the folder may lie on a share that
    // stopped answering.
    const platform::PathFacts there = platform::pathFacts(dir.path());
    // Unanswered and stopped come before isFolder, so that neither is reported as a missing
    // folder.
    if (there.unanswered)
        return R::failure(platform::ErrorKind::Unanswered, QStringLiteral("the folder stopped answering"));
    if (there.stopped)
        return R::failure(platform::ErrorKind::Stopped, QStringLiteral("the run was stopped"));
    if (!there.isFolder)
        return R::failure(platform::ErrorKind::NotFound, QStringLiteral("the folder does not exist"));
    QString content = QStringLiteral("\n") + entries;
    if (!content.endsWith('\n'))
        content += '\n';
    // A list of the same second never replaces an earlier one: " 2", " 3" …
    platform::PublishOptions options;
    options.placement = platform::Placement::NoReplace;
    // Each further copy number yields a new name in the same folder.
    options.nextName = [&](int copy) {
        return platform::nativePath(dir.filePath(errorListName(when, copy)));
    };
    R written = platform::writeFile(dir.filePath(errorListName(when, 1)), content.toUtf8(), options);
    if (!written) // the reason alone: the caller's line names the list and its folder
        return R::failure(written.kind(), platform::failureReason(written.error()));
    return written;
}

QString errorListLine(const QString &path)
{
    return QStringLiteral("There are some files which cannot be processed. You can find the list at ") + path;
}

QString errorListFailedLines(const QString &folder, const QString &reason, const QString &entries)
{
    // Skipping empty parts drops the piece after the last line end: "a\nb\n" adds two lines, not
    // three.
    QString lines =
        QStringLiteral("There are some files which cannot be processed. Their list could not be saved in ") +
        folder + " (" + reason + "). They are:";
    for (const QString &entry : entries.split('\n', Qt::SkipEmptyParts))
        lines += '\n' + entry;
    return lines;
}

} // namespace convert
