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
    bool letGo = false;        // true: it did not end when killed, asleep on a read that does not return
                               // (platform/child.h)
    bool abandoned = false;    // true: the program was killed because its run was abandoned
    bool overflowed = false;   // true: it printed past its limit and was killed
    int exitCode = -1;         // meaningful only when started and not killed
    int signal = 0;            // the signal that ended it, when one did
    int pid = -1;              // its process id, when it was started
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
    // The mount of the file it reads (platform/mounttable.h): a program let
    // go when it was stuck sleeps on that share, which is gone until it ends
    // (platform/filecalls.h). -1: none.
    int readsFromMount = -1;
    // The most address space it may map (platform/child.h); 0: no bound.
    qint64 addressSpaceBytes = 0;
    // Runs once a program this call ended (a stop, a kill) is reaped: at once,
    // or on the reaper's thread should it have been let go. What it wrote
    // about itself may be cleared then, as nothing can add to it any more.
    std::function<void()> whenReaped;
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
// limits; a channel past its limit kills the program, and what came past the
// limit is dropped. For a program watched from the event loop, whose end is
// told by QProcess's signals. Used on the process's thread; the process
// outlives it.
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

// A program this process talks to as it runs: what it is given goes on its
// standard input as it reads it, what it prints is read up to limits (a
// channel past its limit kills it), and it is ended as platform/child.h ends
// a child: a program that does not end when killed is let go, so that no
// caller waits for it. Nothing here waits without a bound: each call that
// waits takes its longest wait. Used by one thread at a time.
class ChildProgram
{
public:
    struct Options {
        std::vector<int> inherited; // descriptors it inherits under the same numbers
        std::optional<QProcessEnvironment> environment;
        OutputLimits limits;
        bool discardErrors = false;   // nobody reads its error channel
        qint64 addressSpaceBytes = 0; // the most address space it may map (platform/child.h); 0: no bound
    };

    ChildProgram() = default;
    // Ends the program if it still runs.
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    // Starts `program` (an absolute path) with `arguments` given as their
    // exact bytes; false when it could not be started.
    bool start(const QString &program, const QStringList &arguments, const Options &options);
    int pid() const { return m_pid; }
    // Started, and not yet ended (nor let go).
    bool running() const { return m_pid > 0 && !m_reaped && !m_letGo; }

    // Bytes for its standard input, written as it reads them; closeInput()
    // closes it once they are all written.
    void write(const QByteArray &bytes);
    void closeInput();

    // Writes and reads what the program lets through for up to `ms`,
    // returning sooner once it printed something or ended.
    void pump(int ms);
    QByteArray takeOutput();
    QByteArray takeErrors();
    // Counts the limits afresh: the next answer of a program that answers many times.
    void restartLimits();
    bool overflowed() const { return m_overflowed; }

    // Its wait status once it ended on its own (running() is then false).
    std::optional<int> status() const { return m_status; }
    // Closes its input, the end of what it is asked, and gives it `graceMs`
    // to end by itself; one that does not is ended as end() ends it.
    void finish(int graceMs);
    // Ends it now: killed and reaped, or let go; true when it was let go.
    // Where nobody waits for how it ends (a stop), it is not `patient`
    // (platform/child.h). `whenReaped` runs once it is reaped, here or on
    // the reaper's thread.
    bool end(bool patient = true, std::function<void()> whenReaped = {});
    bool letGo() const { return m_letGo; }
    // The mount of the file it reads now: should a patient end() let it go,
    // it sleeps on that share, which is gone until it ends
    // (platform/filecalls.h). -1: none.
    void readsFrom(int mount) { m_mount = mount; }

private:
    void closeChannels();
    void readChannel(int &fd, QByteArray &kept, qint64 &count, qint64 limit);

    int m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    QByteArray m_pending; // for its standard input
    bool m_closeInput = false;
    QByteArray m_output, m_errors;
    qint64 m_outCount = 0, m_errCount = 0;
    OutputLimits m_limits;
    bool m_overflowed = false;
    bool m_reaped = false;
    bool m_letGo = false;
    std::optional<int> m_status;
    int m_mount = -1;
};

// Starts a program and does not wait for it (the caller never learns how it
// ended); what it prints is discarded.
bool startDetached(const QString &absolutePath, const QStringList &arguments);

// The absolute path of a program found on PATH, or an empty text.
QString findProgram(const QString &name);

} // namespace platform
