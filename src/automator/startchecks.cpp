#include "automator/startchecks.h"

#include <QFile>
#include <QFileInfo>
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
    const QString ca = QFileInfo(a.trimmed()).canonicalFilePath();
    const QString cb = QFileInfo(b.trimmed()).canonicalFilePath();
    if (ca.isEmpty() || cb.isEmpty())
        return false;
    if (ca == cb)
        return true;
    struct stat sa {
    };
    struct stat sb {
    };
    if (::stat(QFile::encodeName(ca).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(cb).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace automator
