#include "platform/process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>
#include <utility>

namespace platform
{

namespace
{
constexpr int kAbandonPollMs = 20;

// Appends what fits under the limit; false when `arrived` passed it.
bool keep(QByteArray &kept, qint64 &count, const QByteArray &arrived, qint64 limit)
{
    const qint64 room = std::max<qint64>(0, limit - count);
    kept += arrived.left(room);
    count += arrived.size();
    return count <= limit;
}
} // namespace

BoundedOutput::BoundedOutput(QProcess &process, const OutputLimits &limits)
    : m_process(process), m_limits(limits)
{
    // The signals come from inside the process's own waits, on this thread,
    // each time it has read a pipe: every chunk is moved out at once.
    m_outConnection = QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { gather(); });
    m_errConnection = QObject::connect(&process, &QProcess::readyReadStandardError, [this] { gather(); });
}

BoundedOutput::~BoundedOutput()
{
    QObject::disconnect(m_outConnection);
    QObject::disconnect(m_errConnection);
}

void BoundedOutput::gather()
{
    const bool outFits = keep(m_out, m_outCount, m_process.readAllStandardOutput(), m_limits.standardOutput);
    const bool errFits = keep(m_err, m_errCount, m_process.readAllStandardError(), m_limits.standardError);
    if ((!outFits || !errFits) && !m_overflowed) {
        m_overflowed = true;
        m_process.kill();
    }
}

QByteArray BoundedOutput::takeStandardOutput()
{
    gather();
    return std::exchange(m_out, {});
}

QByteArray BoundedOutput::takeStandardError()
{
    gather();
    return std::exchange(m_err, {});
}

void BoundedOutput::restart()
{
    gather();
    m_outCount = m_out.size();
    m_errCount = m_err.size();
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
    ProcessOptions options;
    options.standardInput = standardInput;
    options.timeoutMs = timeoutMs;
    options.abandoned = abandon;
    return runProgram(absolutePath, arguments, options);
}

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const ProcessOptions &options)
{
    ProcessResult result;
    if (!QFileInfo(absolutePath).isAbsolute())
        return result;

    QProcess process;
    process.setProgram(absolutePath);
    process.setArguments(arguments);
    if (const int fd = options.inheritedDescriptor; fd >= 0) {
        // In the child only, between fork and exec: the descriptor loses its
        // close-on-exec mark there and nowhere else.
        process.setChildProcessModifier([fd] { ::fcntl(fd, F_SETFD, 0); });
    }
    BoundedOutput output(process, options.limits);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return result;
    result.started = true;

    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    // Waits in short slices so that an abandoned run does not wait for the
    // program; without an abandon request one wait does.
    const std::function<bool()> &abandon = options.abandoned;
    QElapsedTimer clock;
    clock.start();
    const int slice = abandon ? kAbandonPollMs : -1;
    bool finished = false;
    while (!finished) {
        int wait = slice;
        if (options.timeoutMs >= 0) {
            const qint64 left = options.timeoutMs - clock.elapsed();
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
    result.standardOutput = output.takeStandardOutput();
    result.standardError = output.takeStandardError();
    result.overflowed = output.overflowed();
    if (finished && !result.overflowed)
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
