#pragma once
// Runs an external program and waits for it. The program is always named by an
// absolute path and given an argument list; nothing goes through a shell, so no
// argument can change what runs. A path among the arguments arrives as its
// bytes, a name that is not UTF-8 too (platform/filenames.h). Secrets belong on standard input, never in the
// argument list. Safe to call from any thread; blocks the calling thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace platform
{

struct ProcessResult {
    bool started = false;   // false: the program could not be started at all
    bool timedOut = false;  // true: the program was killed after the time-out
    bool abandoned = false; // true: the program was killed because its run was abandoned
    int exitCode = -1;      // meaningful only when started and not timed out
    QByteArray standardOutput;
    QByteArray standardError;

    bool ok() const { return started && !timedOut && !abandoned && exitCode == 0; }
};

// timeoutMs < 0 waits without limit. When `abandon` is given and becomes true
// while the program runs, the program is killed within a few milliseconds.
ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput = {}, int timeoutMs = -1,
                         const std::atomic<bool> *abandon = nullptr);
// The same with any abandon test (several flags, say), asked every few
// milliseconds while the program runs.
ProcessResult runProgram(const QString &absolutePath, const QStringList &arguments,
                         const QByteArray &standardInput, int timeoutMs,
                         const std::function<bool()> &abandoned);

// Starts a program and does not wait for it (the caller never learns how it
// ended); what it prints is discarded.
bool startDetached(const QString &absolutePath, const QStringList &arguments);

// The absolute path of a program found on PATH, or an empty text.
QString findProgram(const QString &name);

} // namespace platform
