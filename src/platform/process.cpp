#include "platform/process.h"

#include "platform/childwork.h"
#include "platform/filenames.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform
{

namespace
{
constexpr int kAbandonPollMs = 20;

// What the child does between fork and exec, where a program needs it:
// hand over descriptors (they lose their close-on-exec mark there and
// nowhere else), and start the program with its arguments' exact bytes.
// QProcess hands its arguments over as UTF-8, which loses the bytes of a
// file name that is not UTF-8 (platform/filenames.h); where an argument
// holds such bytes the child, its standard channels already in place,
// starts the program itself; should that fail, QProcess's own start follows
// and reports it.
void prepareChild(QProcess &process, const QString &program, const QStringList &arguments,
                  std::vector<int> inherited)
{
    const bool exact = std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return nativePath(argument) != argument.toUtf8();
    });
    if (!exact && inherited.empty())
        return;
    struct Argv {
        std::vector<QByteArray> bytes;
        std::vector<char *> pointers;
    };
    auto argv = std::make_shared<Argv>();
    if (exact) {
        argv->bytes.push_back(nativePath(program));
        for (const QString &argument : arguments)
            argv->bytes.push_back(nativePath(argument));
        for (QByteArray &argument : argv->bytes)
            argv->pointers.push_back(argument.data());
        argv->pointers.push_back(nullptr);
    }
    // Only fcntl and execv after the fork: nothing that allocates or locks.
    process.setChildProcessModifier([argv, inherited = std::move(inherited)] {
        for (const int fd : inherited)
            if (fd >= 0)
                ::fcntl(fd, F_SETFD, 0);
        if (!argv->pointers.empty())
            ::execv(argv->pointers[0], argv->pointers.data());
    });
}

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
                         const QByteArray &standardInput, double cpuSeconds, const std::atomic<bool> *abandon)
{
    std::function<bool()> abandoned;
    if (abandon)
        abandoned = [abandon] { return abandon->load(); };
    return runProgram(absolutePath, arguments, standardInput, cpuSeconds, abandoned);
}

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, double cpuSeconds,
                         const std::function<bool()> &abandon)
{
    ProcessOptions options;
    options.standardInput = standardInput;
    options.cpuSeconds = cpuSeconds;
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
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    prepareChild(process, absolutePath, arguments, options.inheritedDescriptors);
    BoundedOutput output(process, options.limits);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    ChildWork work(pid_t(process.processId()));

    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    // Waits in short slices: an abandoned run does not wait for the program,
    // and its work is looked at between them.
    const std::function<bool()> &abandon = options.abandoned;
    const int slice = abandon ? kAbandonPollMs : ChildWork::lookMs;
    bool finished = false;
    while (!finished) {
        finished = process.waitForFinished(slice);
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
        if (finished)
            break;
        if (abandon && abandon()) {
            result.abandoned = true;
            break;
        }
        if (work.lookWhenDue() == ChildWork::State::Stuck) {
            result.stuck = true;
            break;
        }
        if (options.cpuSeconds >= 0 && work.spentSeconds() > options.cpuSeconds) {
            result.timedOut = true;
            break;
        }
    }
    if (!finished) {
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

void handDescriptors(QProcess &process, std::vector<int> descriptors)
{
    prepareChild(process, process.program(), process.arguments(), std::move(descriptors));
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
