#pragma once
// Helpers shared by the tests: fixture paths and the independent checkers.

#include "platform/filecalls.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace testsupport
{

// A committed fixture under tests/fixtures/.
QString fixture(const QString &name);

// The tests' FUSE share whose server stops answering (support/deadshare.py),
// where one can be mounted here (/dev/fuse, and the packages fuse3 and
// python3-fusepy); empty where not.
QString deadShareScript();

// Whether `folder` holds a file with something in it whose name starts with
// the base name of `source`: what a run made of it, whatever the run named
// its pages or its ending.
inline bool holdsOutputOf(const QString &folder, const QString &source)
{
    const QString base = QFileInfo(source).completeBaseName();
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        if (file.fileName().startsWith(base) && file.size() > 0)
            return true;
    return false;
}

// Runs a checker program found on PATH (qpdf, pdfinfo, tiffinfo, exiftool ...).
platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput = {});

// Encrypts `in` into `out` with the qpdf program (the passwords in an
// argument file, never on its command line). `options` such as
// "--use-aes=y" go after the bit count; "--allow-weak-crypto" goes before
// "--encrypt", where qpdf wants it.
bool encryptWithQpdf(const QString &in, const QString &out, const QString &user, const QString &owner,
                     int bits, const QStringList &options = {});

// The options of encryptWithQpdf for 128-bit RC4 through crypt filters (V 4,
// R 4), as many older writers protected their files.
inline const QStringList kCryptFilterRc4{"--allow-weak-crypto", "--force-V4", "--use-aes=n"};

// Every tag exiftool reads in a file, as "Group:Tag" (exiftool's -G1 groups)
// -> value.
QMap<QString, QString> exiftoolTags(const QString &path);

// The SHA-256 of a file's bytes; empty when it cannot be read. Tells whether
// a run left a file untouched.
QByteArray checksum(const QString &path);

// The SHA-256 of every file below the folders whose name matches
// `nameFilters` (every file when none), sorted: the same before and after a
// run means no such file changed, wherever the run moved it.
QList<QByteArray> contentDigests(const QStringList &folders, const QStringList &nameFilters = {});
// Every name of ours below the folders: a temporary, a work folder.
QStringList workNamesBelow(const QStringList &folders);

// Removes a folder and all it holds, names Qt cannot spell included (a
// QTemporaryDir lists its folder through Qt and leaves such names behind).
void removeAll(const QString &folder);

// What qpdf shows of a file's encryption, without the lines that name a
// password, so two files' locks can be compared.
QString shownEncryption(const QString &path, const QString &password);

// What qpdf shows of a file's encryption to its owner, the user password it
// recovers included (which shownEncryption leaves out).
QString ownersEncryption(const QString &path, const QString &ownerPassword);

// Whether the file's XMP packet can be read without its key.
bool holdsClearXmp(const QString &path);

// The state letter of a process or thread ('R', 'S', 'T', 'Z' ...); '?' when
// it is gone.
char processState(int pid);

// This process's children, as each of its threads knows them; with
// `program`, only those that run the program of that name. A child that has
// ended but is not reaped yet is among them (its state is 'Z').
std::vector<int> children(const QByteArray &program = {});

// Shell lines for a stand-in program's body that never answer: one wakes
// once a second to write a byte, the other sleeps without a word.
inline constexpr char kTricklesForEver[] = "while :; do printf x; sleep 1; done";
inline constexpr char kSilentForEver[] = "exec sleep 3600";
// The stuck stretch (FOLVANE_STUCK_MS) a test of such a program sets: long
// enough that the trickling one's processor ticks move within it, as they
// do within the real one's, and short for a test.
inline constexpr char kTestStuckMs[] = "4000";

// While it lives, a child is stuck after `stuckMs` without work
// (FOLVANE_STUCK_MS) and one let go is given 300 ms to end
// (FOLVANE_LET_GO_MS): the stretches of a test of a share that stops
// answering, set back however the test ends.
class ShortStretches
{
public:
    explicit ShortStretches(const char *stuckMs = kTestStuckMs)
    {
        qputenv("FOLVANE_STUCK_MS", stuckMs);
        qputenv("FOLVANE_LET_GO_MS", "300");
    }
    ~ShortStretches()
    {
        qunsetenv("FOLVANE_STUCK_MS");
        qunsetenv("FOLVANE_LET_GO_MS");
    }
    ShortStretches(const ShortStretches &) = delete;
    ShortStretches &operator=(const ShortStretches &) = delete;
};

// Whether `done` says yes within a minute, asked every tenth of a second: a
// bound against a test that would otherwise wait for good, far above what a
// busy machine takes.
template <typename Done> bool eventually(Done done)
{
    for (int look = 0; look < 600 && !done(); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

// The processor time a process has spent, in seconds; -1 when it is gone.
double processCpuSeconds(int pid);

// The processor time this process's children have spent, in seconds: those
// that ended and were reaped, and those in `living` as they stand now. Work
// a child does, which a busy machine does not stretch as it does the clock.
double childrenCpuSeconds(const std::vector<int> &living);

// While it lives, kills every process that `pids` names once that process
// has spent `cpuSeconds` of processor time: a page reader killed while it
// draws, however often it is started afresh.
class KillsAtWork
{
public:
    KillsAtWork(std::function<std::vector<int>()> pids, double cpuSeconds);
    ~KillsAtWork();
    KillsAtWork(const KillsAtWork &) = delete;
    KillsAtWork &operator=(const KillsAtWork &) = delete;
    int killed() const { return m_killed; }

private:
    std::atomic<bool> m_done = false;
    std::atomic<int> m_killed = 0;
    std::thread m_thread;
};

// Waits (a few seconds at most) until a killed process has ended with all its
// threads, so that its files are closed (it may still wait to be reaped);
// true when it got there.
bool hasEnded(int pid);

// Stops a process with SIGSTOP and waits until it is stopped.
bool holdStill(int pid);

// Runs `ask` on a thread of its own and returns once that thread sleeps in
// poll() while a helper of ours that is held still (holdStill()) has its
// request unread: the request is then surely in the helper's hands.
// `polling` tells whether it got there. The caller joins the thread.
std::thread askAndWaitForAnswer(std::function<void()> ask, bool &polling);

// Makes a file or folder unchangeable (`on`) or changeable again: immutable
// as the superuser (who writes into read-only folders), a read-only folder
// otherwise. False where neither holds.
bool makeUnchangeable(const QString &path, bool on);

// This process's peak resident memory (VmHWM) in MB, -1 when unknown; and a
// fresh start of that peak from what is resident now, so that one step's
// peak can be measured after others.
qint64 peakMemoryMb();
bool restartPeakMemory();

// The proportional memory (PSS) of this process and of every process below
// it, in MB: the application and all the helpers it started.
qint64 processTreeMb();

// The highest processTreeMb() while it lives, looked at every few
// milliseconds on a thread of its own.
class TreePeak
{
public:
    TreePeak();
    ~TreePeak();
    TreePeak(const TreePeak &) = delete;
    TreePeak &operator=(const TreePeak &) = delete;
    // Stops looking; the peak.
    qint64 stop();

private:
    std::atomic<bool> m_done = false;
    std::atomic<qint64> m_peak = 0;
    std::thread m_thread;
};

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

// While it lives, the programs this process starts find the files whose
// path holds `text` failing past byte `from` (support/failingreads.cpp): a
// read there fails with EIO, or, `stalled`, does not return and its reader
// cannot be ended, as on a share whose server went away, until release()
// (or the end of this object) makes the reads fail with EIO. With `calls`,
// their open() fails so too, or every call on them (a look-up, stat, open(),
// reads), or (Output, an output folder's share) every call and every change
// under them (making, writing, syncing, renaming, removing a file, making a
// folder), which once released are made after all: the share answers again.
// Programs started before it read as ever; the idle file-call helpers go, so
// that the next call starts one that finds it. While it lives every call on
// a user's file is the helper's, as on a share, wherever the file lies, in
// this process and in the programs it starts.
enum class FailingCalls { Read, Open, All, Output };
class FailingShare
{
public:
    FailingShare(const QString &text, qint64 from, bool stalled, FailingCalls calls = FailingCalls::Read);
    ~FailingShare();
    FailingShare(const FailingShare &) = delete;
    FailingShare &operator=(const FailingShare &) = delete;
    void release();
    // A reader of a stalled file sleeps on it now (or did).
    bool stalled() const;
    // From now on stalled() tells of the next reader that sleeps.
    void forgetStalled();

private:
    QString m_release;
    platform::filecalls::TakenForShare m_everyFolder{QStringLiteral("/")};
};

// A folder standing for a share: on a mount apart from the test's home
// (/dev/shm, which every Linux system mounts on its own), so that a share
// that stops answering there leaves the home's files answering, and its
// calls are the file-call helper's, as a share's are. Not valid() where no
// such mount can be had; removed with what it holds.
class ShareFolder
{
public:
    ShareFolder();
    ~ShareFolder();
    ShareFolder(const ShareFolder &) = delete;
    ShareFolder &operator=(const ShareFolder &) = delete;
    bool valid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + '/' + name; }

private:
    QString m_path;
    std::optional<platform::filecalls::TakenForShare> m_taken;
};

} // namespace testsupport
