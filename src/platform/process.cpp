#include "platform/process.h"

#include "platform/filenames.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{
constexpr int kAbandonPollMs = 20;

// QProcess hands its arguments over as UTF-8, which loses the bytes of a
// file name that is not UTF-8 (platform/filenames.h). Where an argument
// holds such bytes the program is started with them exactly: the child,
// its standard channels already in place, starts it itself; should that
// fail, QProcess's own start follows and reports it.
void passExactBytes(QProcess &process, const QString &program, const QStringList &arguments)
{
    const bool needed = std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return nativePath(argument) != argument.toUtf8();
    });
    if (!needed)
        return;
    struct Argv {
        std::vector<QByteArray> bytes;
        std::vector<char *> pointers;
    };
    auto argv = std::make_shared<Argv>();
    argv->bytes.push_back(nativePath(program));
    for (const QString &argument : arguments)
        argv->bytes.push_back(nativePath(argument));
    for (QByteArray &argument : argv->bytes)
        argv->pointers.push_back(argument.data());
    argv->pointers.push_back(nullptr);
    // Only execv after the fork: nothing that allocates or locks.
    process.setChildProcessModifier([argv] { ::execv(argv->pointers[0], argv->pointers.data()); });
}
} // namespace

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
    passExactBytes(process, absolutePath, arguments);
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
