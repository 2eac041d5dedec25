#pragma once
// Helpers shared by the tests: fixture paths and the independent checkers.

#include "platform/process.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

namespace testsupport
{

// A committed fixture under tests/fixtures/.
QString fixture(const QString &name);

// Runs a checker program found on PATH (qpdf, pdfinfo, tiffinfo, exiftool ...).
platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput = {});

// Every tag exiftool reads in a file, as "Group:Tag" (exiftool's -G1 groups)
// -> value.
QMap<QString, QString> exiftoolTags(const QString &path);

// The SHA-256 of a file's bytes; empty when it cannot be read. Tells whether
// a run left a file untouched.
QByteArray checksum(const QString &path);

// What qpdf shows of a file's encryption, without the lines that name a
// password, so two files' locks can be compared.
QString shownEncryption(const QString &path, const QString &password);

// The state letter of a process or thread ('R', 'S', 'T', 'Z' ...); '?' when
// it is gone.
char processState(int pid);

// Stops a process with SIGSTOP and waits until it is stopped.
bool holdStill(int pid);

// Runs `ask` on a thread of its own and returns once that thread sleeps in
// poll(): a request it sends to a page helper is then surely in the helper's
// hands. `polling` tells whether it got there. The caller joins the thread.
std::thread askAndWaitForAnswer(std::function<void()> ask, bool &polling);

// This process's peak resident memory (VmHWM) in MB, -1 when unknown; and a
// fresh start of that peak from what is resident now, so that one step's
// peak can be measured after others.
qint64 peakMemoryMb();
bool restartPeakMemory();

// A full disk, as far as this process and the programs it starts can tell:
// while it lives, no file grows past `bytes` (a write past it fails with
// EFBIG rather than the signal that would end the writer).
class FullDisk
{
public:
    explicit FullDisk(qint64 bytes);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    qint64 m_previous[2];
    void (*m_handler)(int);
};

} // namespace testsupport
