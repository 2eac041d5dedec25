/*
 * Runs external programs over non-blocking pipes and collects what they print up to a limit per
 * channel. ChildProgram owns the pid and three pipe ends; its pump() is the one place that polls,
 * feeds input, drains output and reaps, so a caller must keep calling it until running() turns
 * false. runProgram() drives such a child in slices and, between them, tests the caller's abandon
 * function, stuck work and processor time. BoundedOutput applies the same limit rule to a QProcess
 * through its read signals.
 */
#include "platform/process.h"

#include "platform/filecalls.h"

#include "platform/child.h"
#include "platform/childwork.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform
{

namespace
{
// The longest pump() slice where something must be checked between waits: a caller's abandon test,
// or the grace period in finish().
constexpr int kAbandonPollMs = 20;

// Appends what fits under the limit; false when `arrived` passed it.
bool keep(QByteArray &kept, qint64 &count, const QByteArray &arrived, qint64 limit)
{
    // The count includes dropped bytes: with a limit of 10 and 8 counted, 5 arriving bytes leave
    // room for 2, the count becomes 13 and the result is false. Exactly 10 still fits.
    const qint64 room = std::max<qint64>(0, limit - count);
    kept += arrived.left(room);
    count += arrived.size();
    return count <= limit;
}

// A write into a pipe whose reader has gone fails (EPIPE) rather than
// ending the application; each program starts with every signal as it is
// by default (platform/child.h).
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {
        };
        // Only the default action is replaced, so a handler the application installed stays in
        // force.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// A pipe whose end `ours` does not wait.
bool makePipe(int ends[2], int ours)
{
    // Close-on-exec is set as the pipe is made; set afterwards, a program started meanwhile on
    // another thread could inherit the ends and hold the pipe open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    ::fcntl(ends[ours], F_SETFL, ::fcntl(ends[ours], F_GETFL) | O_NONBLOCK);
    return true;
}

void closeFd(int &fd)
{
    // Resetting to -1 makes a second close harmless; a stale number might by then belong to
    // another file.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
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
    // The process outlives this object and both lambdas hold this, so they must not be called
    // after it is gone.
    QObject::disconnect(m_outConnection);
    QObject::disconnect(m_errConnection);
}

void BoundedOutput::gather()
{
    // Both channels are emptied even when the first is over its limit, so neither grows inside
    // QProcess.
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

ChildProgram::~ChildProgram()
{
    if (running())
        end();
    closeChannels();
}

bool ChildProgram::start(const QString &program, const QStringList &arguments, const Options &options)
{
    ignoreBrokenPipes();
    m_limits = options.limits;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // A failed pipe stops the chain and leaves the later pairs at -1, which closeFd() passes over.
    // With discardErrors the error pair stays -1 and pump() never watches it.
    const bool piped = makePipe(in, 1) && makePipe(out, 0) && (options.discardErrors || makePipe(err, 0));
    ChildSetup setup;
    setup.standardInput = in[0];
    setup.standardOutput = out[1];
    setup.standardError = err[1];
    setup.inherited = options.inherited;
    setup.environment = options.environment;
    setup.addressSpaceBytes = options.addressSpaceBytes;
    m_pid = piped ? spawnChild(program, arguments, setup) : -1;
    // The child's ends are its own now.
    closeFd(in[0]);
    // While this process held a write end, reading the other end would never report end of file.
    closeFd(out[1]);
    closeFd(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    if (m_pid <= 0)
        closeChannels();
    return m_pid > 0;
}

void ChildProgram::write(const QByteArray &bytes)
{
    if (m_in >= 0)
        m_pending += bytes;
}

void ChildProgram::closeInput()
{
    m_closeInput = true;
    // With bytes still pending, the close is left to pump(), after the last of them is written.
    if (m_pending.isEmpty())
        closeFd(m_in);
}

void ChildProgram::readChannel(int &fd, QByteArray &kept, qint64 &count, qint64 limit)
{
    char buffer[65536];
    while (fd >= 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (!keep(kept, count, QByteArray(buffer, int(got)), limit) && !m_overflowed) {
                // Past its limit the program is ended: what it says is no answer.
                m_overflowed = true;
                // end() closes the channels, and fd refers to one of them, so the loop stops here.
                // When the program is already reaped, end() does nothing and the rest is drained
                // and dropped.
                end();
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more now (EAGAIN), or its end: it closed the channel, or ended.
        if (got == 0 || errno != EAGAIN)
            closeFd(fd);
        return;
    }
}

void ChildProgram::pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (running()) {
        // Compared at the end of the pass to tell whether anything was printed, dropped bytes
        // included.
        const qint64 before = m_outCount + m_errCount;
        pollfd watch[3];
        nfds_t count = 0;
        // When true, the input takes slot 0 of watch, which the test of watch[0] below relies on.
        const bool writing = m_in >= 0 && !m_pending.isEmpty();
        if (writing)
            watch[count++] = {m_in, POLLOUT, 0};
        if (m_out >= 0)
            watch[count++] = {m_out, POLLIN, 0};
        if (m_err >= 0)
            watch[count++] = {m_err, POLLIN, 0};
        // With every channel closed, only its end is waited for, a few
        // milliseconds at a time.
        const int remaining = int(std::max<qint64>(0, ms - clock.elapsed()));
        // No descriptor reports the program's end once all are closed, so waits of at most 5 ms
        // let waitpid() look often.
        const int ready = ::poll(watch, count, count > 0 ? remaining : std::min(remaining, 5));
        if (ready < 0 && errno != EINTR)
            return;
        if (writing && ready > 0 && watch[0].revents != 0) {
            // The pipe may take only part: of 100000 pending bytes, 65536 written leave 34464 for
            // a later pass.
            const ssize_t put = ::write(m_in, m_pending.constData(), size_t(m_pending.size()));
            if (put > 0)
                m_pending.remove(0, put);
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                m_pending.clear(); // it reads no more
            if (m_pending.isEmpty() && m_closeInput)
                closeFd(m_in);
        }
        readChannel(m_out, m_output, m_outCount, m_limits.standardOutput);
        readChannel(m_err, m_errors, m_errCount, m_limits.standardError);
        int status = 0;
        // Reading may just have ended the program through its limit, hence running() is asked
        // again before waiting on the pid.
        if (running() && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Set before the last reads, so that an overflow found in them cannot make end() act
            // on a pid already reaped.
            m_reaped = true;
            m_status = status;
            // What it printed before it ended is still in the pipes.
            readChannel(m_out, m_output, m_outCount, m_limits.standardOutput);
            readChannel(m_err, m_errors, m_errCount, m_limits.standardError);
            closeChannels();
        }
        if (m_outCount + m_errCount > before || clock.elapsed() >= ms)
            return;
    }
}

QByteArray ChildProgram::takeOutput()
{
    return std::exchange(m_output, {});
}

QByteArray ChildProgram::takeErrors()
{
    return std::exchange(m_errors, {});
}

void ChildProgram::restartLimits()
{
    // Output not yet taken still counts towards the new limit; an overflow already noted stays
    // noted.
    m_outCount = m_output.size();
    m_errCount = m_errors.size();
}

void ChildProgram::finish(int graceMs)
{
    closeInput();
    QElapsedTimer grace;
    grace.start();
    // pump() also writes the input still pending, and returns early on output, so the grace time
    // is measured here.
    while (running() && grace.elapsed() < graceMs)
        pump(kAbandonPollMs);
    if (running())
        end();
}

bool ChildProgram::end(bool patient, std::function<void()> whenReaped)
{
    // Ending twice is harmless: the second call repeats the first outcome and does not run
    // whenReaped.
    if (!running())
        return m_letGo;
    // The mount is passed on only for a patient end; otherwise -1 stands for none.
    const ChildEnd ended =
        endShareReader(m_pid, patient ? m_mount : -1, patient, false, std::move(whenReaped));
    m_letGo = ended.letGo;
    // Exactly one of the two flags is set, so running() is false from here on. m_status stays
    // empty, as it is filled only by pump().
    m_reaped = !ended.letGo;
    closeChannels();
    return m_letGo;
}

void ChildProgram::closeChannels()
{
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    m_pending.clear();
}

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, double cpuSeconds, const std::atomic<bool> *abandon)
{
    std::function<bool()> abandoned;
    // Without a flag the function stays empty, which the last overload reads as nothing to ask.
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

    ChildProgram child;
    // These values fill ChildProgram::Options by position, so their order must follow its fields;
    // false keeps the error channel read.
    if (!child.start(absolutePath, arguments,
                     {options.inheritedDescriptors, options.environment, options.limits, false,
                      options.addressSpaceBytes}))
        return result;
    child.readsFrom(options.readsFromMount);
    result.pid = child.pid();
    result.started = true;
    ChildWork work(pid_t(child.pid()), readerWaits(options.readsFromMount, options.inheritedDescriptors));
    child.write(options.standardInput);
    child.closeInput();

    // Waits in short slices: an abandoned run does not wait for the program,
    // and its work is looked at between them.
    const std::function<bool()> &abandon = options.abandoned;
    // Without an abandon test there is less to check, so the slice follows the interval of the
    // work check.
    const int slice = abandon ? kAbandonPollMs : ChildWork::lookMs;
    while (child.running()) {
        child.pump(slice);
        // A program that ended during the slice keeps its own result and is not marked abandoned,
        // stuck or timed out.
        if (!child.running())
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
    // An abandoned run is ended without patience, since nobody waits for how it ends.
    if (child.running())
        child.end(!result.abandoned, options.whenReaped);
    result.letGo = child.letGo();
    result.standardOutput = child.takeOutput();
    result.standardError = child.takeErrors();
    result.overflowed = child.overflowed();
    const std::optional<int> status = child.status();
    // A status exists only when pump() reaped the program. Exit code 3 gives 3; death by a signal
    // gives -1 here and the signal's number below; after an overflow the code stays -1.
    if (status && !result.overflowed)
        result.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    if (status && WIFSIGNALED(*status))
        result.signal = WTERMSIG(*status);
    return result;
}

bool startDetached(const QString &absolutePath, const QStringList &arguments)
{
    // A relative path is refused, so the working directory cannot decide what runs.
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
