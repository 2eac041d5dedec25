/*
 * Runs outside checkers such as qpdf and exiftool, watches processes through Linux's /proc, and
 * stages the faults a test needs: killed children, a full disk, a share that stops answering. The
 * process helpers build on one another: processState() and processCpuSeconds() read one process,
 * and the waits, the killer thread and the search for a held helper poll them. The classes act for
 * as long as they live, two of them through a thread that their destructor joins. FullDisk and
 * FailingShare change state of the whole process (its file size limit, a signal's handling, its
 * environment), so objects of one kind must not overlap carelessly. For askAndWaitForAnswer() the
 * helper must already be stopped with holdStill(), or no unread request is found.
 */
#include "support/testsupport.h"

#include "platform/filecalls.h"
#include "platform/mounttable.h"

// Programs built with this file outside the tests (the benchmarks) have no
// failing share to preload.
#ifndef FOLVANE_FAILING_READS
#define FOLVANE_FAILING_READS ""
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{

QString fixture(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_FIXTURES"))).filePath(name);
}

platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput)
{
    const QString path = platform::findProgram(name);
    // A program that is not found gives a default-made result, not a failure of its own, so a
    // caller has to look at the result to tell.
    if (path.isEmpty())
        return {};
    return platform::runProgram(path, arguments, standardInput, 120.0);
}

bool encryptWithQpdf(const QString &in, const QString &out, const QString &user, const QString &owner,
                     int bits, const QStringList &options)
{
    QTemporaryFile args;
    if (!args.open())
        return false;
    QStringList lines;
    if (options.contains("--allow-weak-crypto"))
        lines << "--allow-weak-crypto";
    // The order is qpdf's. With kCryptFilterRc4 and 128 bits the file reads --allow-weak-crypto,
    // --encrypt, user, owner, 128, --force-V4, --use-aes=n, --, in, out, one argument a line; so
    // no argument may hold a line break.
    lines << "--encrypt" << user << owner << QString::number(bits);
    for (const QString &o : options)
        if (o != "--allow-weak-crypto")
            lines << o;
    lines << "--" << in << out;
    args.write(lines.join('\n').toUtf8() + '\n');
    // qpdf opens the file by its name while this object still has it open, so the lines must have
    // left Qt's buffer first.
    args.flush();
    const auto result = runTool("qpdf", {"@" + args.fileName()});
    // qpdf ends with 3 when it succeeded with warnings, which a damaged input may well give; that
    // counts as done.
    return result.started && (result.exitCode == 0 || result.exitCode == 3) && QFile::exists(out);
}

QString deadShareScript()
{
    const QString script = qEnvironmentVariable("FOLVANE_SOURCE_DIR") + "/tests/support/deadshare.py";
    // The import is tried in the system's own Python with the distribution's package folder put
    // first, so another Python earlier on PATH does not decide the answer.
    const bool fusepy =
        runTool("/usr/bin/python3", {"-c", "import sys; sys.path.insert(0, "
                                           "'/usr/lib/python3/dist-packages'); import fusepy"})
            .ok();
    if (!QFile::exists("/dev/fuse") || QStandardPaths::findExecutable("fusermount3").isEmpty() || !fusepy ||
        !QFile::exists(script))
        return {};
    return script;
}

QMap<QString, QString> exiftoolTags(const QString &path)
{
    QMap<QString, QString> tags;
    // -a keeps tags that occur more than once, but the map holds one value a key: of two lines
    // with the same group and tag, the later one stays.
    const auto r = runTool("exiftool", {"-a", "-G1", "-s", "-s", path});
    for (const QString &line : QString::fromUtf8(r.standardOutput).split('\n', Qt::SkipEmptyParts)) {
        // "[Group]      Tag: value"
        const qsizetype close = line.indexOf(']');
        // The search starts at the bracket, and the first ": " after it ends the tag, so a value
        // may hold colons: "[XMP-dc] Title: A: b" becomes "XMP-dc:Title" with the value "A: b".
        const qsizetype colon = line.indexOf(": ", close);
        if (close > 0 && colon > 0)
            tags[line.mid(1, close - 1) + ":" + line.mid(close + 1, colon - close - 1).trimmed()] =
                line.mid(colon + 2);
    }
    return tags;
}

void removeAll(const QString &folder)
{
    // An empty name is passed over, and "--" keeps a folder whose name starts with a dash from
    // being read as an option.
    if (!folder.isEmpty())
        runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), folder});
}

QByteArray checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Digests are sorted by value, so neither the order of the listing nor a file's name or place
// counts. Equal files each keep their entry, so a lost or added copy shows, and a file that cannot
// be read stands as an empty entry.
QList<QByteArray> contentDigests(const QStringList &folders, const QStringList &nameFilters)
{
    QList<QByteArray> all;
    for (const QString &folder : folders) {
        QDirIterator it(folder, nameFilters, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << checksum(it.next());
    }
    std::sort(all.begin(), all.end());
    return all;
}

QStringList workNamesBelow(const QStringList &folders)
{
    QStringList left;
    for (const QString &folder : folders) {
        // Hidden is needed for the names that start with a dot, and System for entries that are no
        // plain file or folder, such as a socket or a broken link.
        QDirIterator it(folder, {".folvane-*", "..folvane-*", "folvane-*"},
                        QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
    }
    return left;
}

QString shownEncryption(const QString &path, const QString &password)
{
    const auto r = runTool("qpdf", {"--show-encryption", "--password=" + password, path});
    QStringList lines;
    // Lines are dropped by the word alone, in either case, so two files that differ just in their
    // passwords give the same text.
    for (const QString &line : QString::fromUtf8(r.standardOutput).split('\n'))
        if (!line.contains("password", Qt::CaseInsensitive))
            lines << line;
    return lines.join('\n');
}

QString ownersEncryption(const QString &path, const QString &ownerPassword)
{
    return QString::fromUtf8(
        runTool("qpdf", {"--show-encryption", "--password=" + ownerPassword, path}).standardOutput);
}

bool holdsClearXmp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("<x:xmpmeta");
}

bool makeUnchangeable(const QString &path, bool on)
{
    // Permission bits do not hold back the superuser, so the mode is enough for other users alone.
    // Changeable again means 0755, whatever the mode was before.
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(path).constData(), on ? 0555 : 0755) == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that the file's other attributes survive the write. If the file
    // system has no such flags, the read fails and nothing is set.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

char processState(int pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    // The program's name stands in brackets and may hold brackets and spaces itself, so the last
    // one counts: in "42 (a) b) S 1" it is at 8 and the state at 10. A thread's id works here too,
    // which askAndWaitForAnswer() relies on.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

std::vector<int> children(const QByteArray &program)
{
    std::vector<int> found;
    // Linux lists a child under the thread that started it, so the main thread's list alone would
    // miss those that other threads started.
    for (const QString &thread : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + thread + "/children");
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : list.readAll().split(' ')) {
            // The list ends with a space, which leaves an empty piece after the last id.
            if (pid.trimmed().isEmpty())
                continue;
            QFile name("/proc/" + QString::fromLatin1(pid.trimmed()) + "/comm");
            // The kernel cuts this name to 15 bytes, so a longer `program` would match nothing.
            if (program.isEmpty() || (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == program))
                found.push_back(pid.trimmed().toInt());
        }
    }
    return found;
}

double processCpuSeconds(int pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // What is left starts at the state, the third field of the line, so user and system time, the
    // 14th and 15th, are at 11 and 12. With 100 ticks a second, 150 and 50 ticks make 2.0 seconds.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double childrenCpuSeconds(const std::vector<int> &living)
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The kernel's sum holds reaped children alone, so the living are added without being counted
    // twice. One that is gone gives -1, which must not lower the sum.
    for (const int pid : living)
        seconds += std::max(0.0, processCpuSeconds(pid));
    return seconds;
}

// The thread starts while the object is still being built; m_done and m_killed are declared before
// m_thread and so are ready by then. `pids` is called on that thread, so what it reads must bear
// that.
KillsAtWork::KillsAtWork(std::function<std::vector<int>()> pids, double cpuSeconds)
    : m_thread([this, pids = std::move(pids), cpuSeconds] {
          while (!m_done) {
              // A killed child stays listed as a zombie until it is reaped, and a signal to a
              // zombie still succeeds: without the check of the state it would be counted again at
              // every round.
              for (const int pid : pids())
                  if (processState(pid) != 'Z' && processCpuSeconds(pid) >= cpuSeconds &&
                      ::kill(pid, SIGKILL) == 0)
                      ++m_killed;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      })
{
}

KillsAtWork::~KillsAtWork()
{
    // Set before the join, which would otherwise wait for a loop that does not end.
    m_done = true;
    m_thread.join();
}

bool hasEnded(int pid)
{
    // The first thread shows as a zombie while the others still end; the
    // process's files close with the last of them.
    const auto ended = [pid] {
        const char state = processState(pid);
        return state == '?' ||
               (state == 'Z' &&
                QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <=
                    1);
    };
    for (int i = 0; i < 5000 && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more, since the loop may have run out of rounds just as the process ended.
    return ended();
}

bool holdStill(int pid)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    // kill() returns once the signal is sent, not once the process has stopped, so the state is
    // watched, for a bounded number of looks.
    for (int i = 0; i < 500000 && processState(pid) != 'T'; ++i)
        std::this_thread::yield();
    return processState(pid) == 'T';
}

namespace
{

// Whether a process of ours held still (stopped) has a message waiting
// unread in one of its sockets: a request sent to a held page helper. Its
// sockets are borrowed through a pidfd. Unknown (nullopt) where the system
// does not lend them.
std::optional<bool> aHeldChildHasAMessage()
{
    // Tells "sockets were looked at and none had a message" from "no socket could be looked at",
    // which the caller treats differently.
    bool lent = false;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || processState(pid) != 'T')
            continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Past the name in brackets: state, then the parent.
        if (line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toInt() != ::getpid())
            continue;
        const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0)
            continue;
        const QString fds = QString("/proc/%1/fd").arg(pid);
        for (const QString &fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // readlink() does not end its text with a null; the zeroed buffer, filled to one byte
            // short of its size, does.
            char target[64] = {};
            const QByteArray link = QFile::encodeName(fds + '/' + fd);
            if (::readlink(link.constData(), target, sizeof target - 1) <= 0 ||
                std::strncmp(target, "socket:", 7) != 0)
                continue;
            // This is a second descriptor for the child's socket. Asking it for the bytes that
            // wait takes none of them, and closing it leaves the child's own open.
            const int borrowed = int(::syscall(SYS_pidfd_getfd, pidfd, fd.toInt(), 0));
            if (borrowed < 0)
                continue;
            lent = true;
            int waiting = 0;
            const bool some = ::ioctl(borrowed, FIONREAD, &waiting) == 0 && waiting > 0;
            ::close(borrowed);
            if (some) {
                ::close(pidfd);
                return true;
            }
        }
        ::close(pidfd);
    }
    return lent ? std::optional<bool>(false) : std::nullopt;
}

} // namespace

std::thread askAndWaitForAnswer(std::function<void()> ask, bool &polling)
{
    // Shared rather than a local, because the thread may still be running when this function has
    // returned.
    auto tid = std::make_shared<std::atomic<pid_t>>(0);
    std::thread asking([tid, ask = std::move(ask)] {
        *tid = static_cast<pid_t>(::syscall(SYS_gettid));
        ask();
    });
    const auto waitsForTheAnswer = [&] {
        const pid_t thread = *tid;
        if (thread == 0)
            return false;
        QFile task(QString("/proc/self/task/%1/syscall").arg(thread));
        if (!task.open(QIODevice::ReadOnly))
            return false;
        // The file's first word is the number of the system call the thread is in. For a thread on
        // the processor it is "running", which toInt() turns into 0, so that does not pass for a
        // poll.
        if (task.readAll().split(' ').value(0).toInt() != SYS_poll || processState(thread) != 'S')
            return false;
        // The thread may poll on another wait on its way (a file call): only
        // a request in a held helper's socket is surely in its hands.
        return aHeldChildHasAMessage().value_or(true);
    };
    // A count of yields would be over before a busy machine lets the thread
    // get there: a minute bounds a test that would otherwise wait for good.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Once seen there it stays in the helper's hands: the thread's poll of
    // a few milliseconds at a time may be between two calls by now.
    polling = false;
    // When the minute runs out the thread is returned all the same, with `polling` false: it may
    // still be in `ask`, so what `ask` refers to must live until the join.
    while (!(polling = waitsForTheAnswer()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return asking;
}

qint64 peakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line gives kB: "VmHWM: 204800 kB" becomes 200.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

bool restartPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

FullDisk::FullDisk(qint64 bytes)
{
    struct rlimit limit {
    };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // "No limit" is a value with all bits set; it becomes -1 here and turns back into the same
    // value in the destructor.
    m_previous[0] = qint64(limit.rlim_cur);
    m_previous[1] = qint64(limit.rlim_max);
    // An ignored signal stays ignored in programs started from here, as the limit is inherited
    // too, so their writes also fail with EFBIG.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is left as it was: once lowered, an ordinary user could not raise it again.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk()
{
    struct rlimit limit {
    };
    limit.rlim_cur = rlim_t(m_previous[0]);
    limit.rlim_max = rlim_t(m_previous[1]);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Put back after the limit, so that no write in between meets the low limit with the signal in
    // force.
    std::signal(SIGXFSZ, m_handler);
}

namespace
{

// A page shared by several processes counts in each for its share alone, so these figures can be
// summed over a tree. A process that ended meanwhile adds 0.
qint64 pssKb(int pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

qint64 processTreeMb()
{
    // The tree is walked from each process's own list of its children (one
    // a thread that started any), not by reading every process of the
    // machine: looked at every few milliseconds, a busy machine's hundreds of
    // processes would cost more than the work the tree does.
    qint64 kb = 0;
    std::vector<int> open{int(::getpid())};
    while (!open.empty()) {
        const int pid = open.back();
        open.pop_back();
        kb += pssKb(pid);
        const QDir threads(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile listed(threads.filePath(thread) + QStringLiteral("/children"));
            if (!listed.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : listed.readAll().split(' '))
                if (const int number = child.trimmed().toInt(); number > 0)
                    open.push_back(number);
        }
    }
    // Divided once at the end, so that the rounding down is not repeated for each process.
    return kb / 1024;
}

TreePeak::TreePeak()
    : m_thread([this] {
          while (!m_done) {
              // A look at a large process walks its page tables, holding its
              // memory map meanwhile: the looks take a small share of the
              // time, or they would slow what they measure.
              const auto looked = std::chrono::steady_clock::now();
              m_peak = std::max<qint64>(m_peak, processTreeMb());
              // A look of 10 ms is followed by 40 ms of sleep, one of 1 ms by 15 ms, so looking
              // takes about a fifth of the time at most. A peak that comes and goes within a sleep
              // is not seen.
              std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
                  std::chrono::milliseconds(15), 4 * (std::chrono::steady_clock::now() - looked)));
          }
      })
{
}

TreePeak::~TreePeak()
{
    stop();
}

qint64 TreePeak::stop()
{
    m_done = true;
    // The destructor calls stop() again after a test has, and a thread can be joined just once.
    // The peak is read after the join, so a last look under way still counts.
    if (m_thread.joinable())
        m_thread.join();
    return m_peak;
}

FailingShare::FailingShare(const QString &text, qint64 from, bool stalled, FailingCalls calls)
    : m_release(QDir::home().filePath(
          QStringLiteral("failing-share-%1-%2").arg(::getpid()).arg(reinterpret_cast<quintptr>(this))))
{
    // The release is a file in the home, which a test of widgets may not
    // have made yet.
    QDir().mkpath(QDir::homePath());
    // Process ids and addresses come round again, so a file of the same name may be left from an
    // earlier object, and would read as a release already given.
    QFile::remove(m_release);
    QFile::remove(m_release + QStringLiteral(".stalled"));
    // The loader reads this when a program starts, so this process itself is not changed. The
    // variables hold for the whole process: a second object would overwrite them, and the first to
    // end would unset them for both.
    qputenv("LD_PRELOAD", FOLVANE_FAILING_READS);
    qputenv("FOLVANE_FAIL_READS", text.toUtf8());
    qputenv("FOLVANE_FAIL_READS_AT", QByteArray::number(from));
    qputenv("FOLVANE_FAIL_READS_MODE", stalled ? "stall" : "eio");
    qputenv("FOLVANE_FAIL_READS_RELEASE", QFile::encodeName(m_release));
    // The programs it starts (a stand-in application of a test's) make every
    // call on a file through their helpers too.
    qputenv("FOLVANE_SHARE_FOLDERS", "/");
    qputenv("FOLVANE_FAIL_CALLS", calls == FailingCalls::Output ? "output"
                                  : calls == FailingCalls::All  ? "all"
                                  : calls == FailingCalls::Open ? "open"
                                                                : "read");
    // Comes last, so that a helper started from now on inherits the complete set of variables.
    platform::filecalls::dropIdleHelpers();
}

void FailingShare::release()
{
    QFile file(m_release);
    file.open(QIODevice::WriteOnly);
}

bool FailingShare::stalled() const
{
    return QFile::exists(m_release + QStringLiteral(".stalled"));
}

void FailingShare::forgetStalled()
{
    QFile::remove(m_release + QStringLiteral(".stalled"));
}

FailingShare::~FailingShare()
{
    // Released before anything else, so that readers asleep on a stalled file get their error and
    // can end.
    release();
    // The release file stays (in the case's own home): a holder of a
    // stalled reader may look for it a moment later.
    for (const char *name :
         {"LD_PRELOAD", "FOLVANE_FAIL_READS", "FOLVANE_FAIL_READS_AT", "FOLVANE_FAIL_READS_MODE",
          "FOLVANE_FAIL_READS_RELEASE", "FOLVANE_FAIL_CALLS", "FOLVANE_SHARE_FOLDERS"})
        qunsetenv(name);
    // Helpers started meanwhile carry the failing reads with them; dropping the idle ones lets the
    // next call start one without.
    platform::filecalls::dropIdleHelpers();
}

ShareFolder::ShareFolder()
{
    const platform::MountTable mounts = platform::MountTable::read();
    // Links are resolved first, since the mount of a link's target is the one that counts. A
    // folder that does not exist gives an empty path.
    const QByteArray home = QFile::encodeName(QDir(QDir::homePath()).canonicalPath());
    const QByteArray shm = QFile::encodeName(QDir(QStringLiteral("/dev/shm")).canonicalPath());
    if (shm.isEmpty() || mounts.mountOf(shm.toStdString()) < 0 ||
        mounts.mountOf(shm.toStdString()) == mounts.mountOf(home.toStdString()))
        return;
    // mkdtemp() writes the name it chose over the six X in place, so `made` holds the real path
    // afterwards.
    QByteArray made = shm + "/folvane-share-XXXXXX";
    if (::mkdtemp(made.data())) {
        m_path = QFile::decodeName(made);
        m_taken.emplace(m_path);
    }
}

ShareFolder::~ShareFolder()
{
    // Without this check an invalid object would remove the current folder, which is what QDir
    // takes an empty path for. m_taken is let go after this body, so the folder still counts as a
    // share while it is removed.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace testsupport
