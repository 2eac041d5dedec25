#include "platform/process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace platform
{

namespace
{
constexpr int kAbandonPollMs = 20;
}

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, int timeoutMs, const std::atomic<bool> *abandon)
{
    std::function<bool()> abandoned;
    if (abandon)
        abandoned = [abandon] { return abandon->load(); };
    return runProgram(absolutePath, arguments, standardInput, timeoutMs, abandoned);
}

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, int timeoutMs, const std::function<bool()> &abandon)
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

    // Waits in short slices so that an abandoned run does not wait for the
    // program; without an abandon request one wait does.
    QElapsedTimer clock;
    clock.start();
    const int slice = abandon ? kAbandonPollMs : -1;
    bool finished = false;
    while (!finished) {
        int wait = slice;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            wait = wait < 0 ? int(left) : int(std::min<qint64>(wait, left));
        }
        finished = process.waitForFinished(wait);
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
        if (!finished && abandon && abandon()) {
            result.abandoned = true;
            break;
        }
        if (!finished && slice < 0)
            break;
    }
    if (!finished) {
        result.timedOut = !result.abandoned;
        process.kill();
        process.waitForFinished();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (finished)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool startDetached(const QString &absolutePath, const QStringList &arguments)
{
    if (!QFileInfo(absolutePath).isAbsolute())
        return false;
    // Nobody reads what a detached program says; left alone it would print on
    // the terminal the application was started from.
    QProcess process;
    process.setProgram(absolutePath);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

QString findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace platform
