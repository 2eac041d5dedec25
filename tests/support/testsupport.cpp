#include "support/testsupport.h"

#include <QDir>

namespace testsupport {

QString fixture(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_FIXTURES"))).filePath(name);
}

platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput)
{
    const QString path = platform::findProgram(name);
    if (path.isEmpty())
        return {};
    return platform::runProgram(path, arguments, standardInput, 120000);
}

} // namespace testsupport
