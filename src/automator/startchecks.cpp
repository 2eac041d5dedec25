#include "automator/startchecks.h"

#include "platform/filenames.h"

#include <sys/stat.h>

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
        if (hot.compare(move, Qt::CaseInsensitive) == 0 || input.sameRealFolder)
            failures.append(
                {QStringLiteral("The Hot Folder and the Move In Folder cannot be the same"), Focus::None});
    }
    return failures;
}

bool sameFolder(const QString &a, const QString &b)
{
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return false;
    const QString ca = platform::canonicalPath(a.trimmed());
    const QString cb = platform::canonicalPath(b.trimmed());
    if (ca.isEmpty() || cb.isEmpty())
        return false;
    if (ca == cb)
        return true;
    struct stat sa {
    };
    struct stat sb {
    };
    if (::stat(platform::nativePath(ca).constData(), &sa) != 0 ||
        ::stat(platform::nativePath(cb).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace automator
