#pragma once
// Runs an external program and waits for it. The program is always named by an
// absolute path and given an argument list; nothing goes through a shell, so no
// argument can change what runs. A path among the arguments arrives as its
// bytes, a name that is not UTF-8 too (platform/filenames.h). Secrets belong on standard input, never in the
// argument list. Safe to call from any thread; blocks the calling thread.
//
// What a program prints is read up to a limit: a program that prints without
// end would otherwise take the memory of the process that reads it. Past the
// limit the program is killed and the result says so.
//
// A program is given work, not time: a limit counts the processor time it
// spends, so a busy machine makes it slower, never a failure. One that
// sleeps without doing any work for a long stretch is stuck and is killed
// (platform/childwork.h).

#include <QByteArray>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QProcess;

namespace platform
{

// The most a caller keeps of what a program prints, per channel.
struct OutputLimits {
    qint64 standardOutput = 64LL * 1024 * 1024;
    qint64 standardError = 4LL * 1024 * 1024;
};

struct ProcessResult {
    bool started = false;      // false: the program could not be started at all
    bool timedOut = false;     // true: killed when it had spent the processor time it was given
    bool stuck = false;        // true: killed when it slept without any work for long
    bool abandoned = false;    // true: the program was killed because its run was abandoned
    bool overflowed = false;   // true: it printed past its limit and was killed
    int exitCode = -1;         // meaningful only when started and not killed
    QByteArray standardOutput; // up to its limit
    QByteArray standardError;

    bool ok() const { return started && !timedOut && !stuck && !abandoned && !overflowed && exitCode == 0; }
};

// How a program is run, beyond its path and arguments.
struct ProcessOptions {
    QByteArray standardInput;
    double cpuSeconds = -1; // the processor time it may spend; < 0: no limit
    // Asked every few milliseconds while the program runs; when it says yes,
    // the program is killed.
    std::function<bool()> abandoned;
    OutputLimits limits;
    // Open descriptors the program inherits under the same numbers (every
    // other descriptor of this process stays closed to it).
    std::vector<int> inheritedDescriptors;
    // The program's environment; none: this process's own.
    std::optional<QProcessEnvironment> environment;
};

ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const ProcessOptions &options);
// cpuSeconds < 0 gives it no limit of processor time. When `abandon` is given
// and becomes true while the program runs, the program is killed within a
// few milliseconds.
ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput = {}, double cpuSeconds = -1,
                         const std::atomic<bool> *abandon = nullptr);
// The same with any abandon test (several flags, say), asked every few
// milliseconds while the program runs.
ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, double cpuSeconds,
                         const std::function<bool()> &abandoned);

// Moves what a started QProcess prints out of its buffers as it arrives (the
// process's own buffers grow without a bound while it waits), up to the
// limits counted since the last restart(); a channel past its limit kills
// the program, and what came past the limit is dropped. For the programs a
// caller keeps running and reads itself. Used on the process's thread; the
// process outlives it.
class BoundedOutput
{
public:
    BoundedOutput(QProcess &process, const OutputLimits &limits);
    ~BoundedOutput();
    BoundedOutput(const BoundedOutput &) = delete;
    BoundedOutput &operator=(const BoundedOutput &) = delete;

    // What arrived since the last take.
    QByteArray takeStandardOutput();
    QByteArray takeStandardError();
    // Counts afresh: the next answer of a program that answers many times.
    void restart();
    bool overflowed() const { return m_overflowed; }

private:
    void gather();

    QProcess &m_process;
    OutputLimits m_limits;
    QByteArray m_out, m_err;
    qint64 m_outCount = 0, m_errCount = 0;
    bool m_overflowed = false;
    QMetaObject::Connection m_outConnection, m_errConnection;
};

// Has a QProcess not yet started hand `descriptors` (open, close-on-exec)
// to its program under the same numbers, and no other of this process's.
void handDescriptors(QProcess &process, std::vector<int> descriptors);

// Starts a program and does not wait for it (the caller never learns how it
// ended); what it prints is discarded.
bool startDetached(const QString &absolutePath, const QStringList &arguments);

// The absolute path of a program found on PATH, or an empty text.
QString findProgram(const QString &name);

} // namespace platform
