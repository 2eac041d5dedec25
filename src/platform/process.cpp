#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform
{

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, int timeoutMs)
{
    ProcessResult result;
    if (!QFileInfo(absolutePath).isAbsolute())
        return result;

    QProcess process;
    process.setProgram(absolutePath);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return result;
    result.started = true;

    if (!standardInput.isEmpty())
        process.write(standardInput);
    process.closeWriteChannel();

    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (!result.timedOut)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool startDetached(const QString &absolutePath, const QStringList &arguments)
{
    if (!QFileInfo(absolutePath).isAbsolute())
        return false;
    return QProcess::startDetached(absolutePath, arguments);
}

QString findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace platform
