/*
 * Judges a press of start from the field texts, gathering each failed check in a list, and
 * separately tells whether two paths reach one folder by asking the file system rather than
 * comparing text.
 */
#include "automator/startchecks.h"

#include "platform/filenames.h"

namespace automator
{

QList<StartCheckFailure> startChecks(const StartCheckInput &input)
{
    using Focus = StartCheckFailure::Focus;
    QList<StartCheckFailure> failures;
    const QString hot = input.hotText.trimmed();
    const QString move = input.moveText.trimmed();
    if (hot.isEmpty())
        failures.append({QStringLiteral("The Hot Folder is not set"), Focus::HotButton});
    if (input.moveOriginal) {
        if (move.isEmpty())
            failures.append({QStringLiteral("The Move In Folder is not set"), Focus::MoveButton});
        // Two empty texts compare equal too, so with moveOriginal they give three failures: both
        // folders not set, then this one.
        if (hot.compare(move, Qt::CaseInsensitive) == 0 || input.sameRealFolder)
            failures.append(
                {QStringLiteral("The Hot Folder and the Move In Folder cannot be the same"), Focus::None});
    }
    return failures;
}

FolderMatch sameFolder(const QString &a, const QString &b)
{
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return FolderMatch::Different;
    const platform::PathFacts fa = platform::pathFacts(a.trimmed());
    const platform::PathFacts fb = platform::pathFacts(b.trimmed());
    // Tested first, because the comparison below can only answer Same or Different.
    if (fa.unanswered || fa.stopped || fb.unanswered || fb.stopped)
        return FolderMatch::Unknown;
    // Inode numbers are unique only within one device, so both must match.
    return fa.isFolder && fb.isFolder && fa.device == fb.device && fa.inode == fb.inode
               ? FolderMatch::Same
               : FolderMatch::Different;
}

} // namespace automator
