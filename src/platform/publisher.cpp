#include "platform/publisher.h"

#include "platform/writeall.h"

#include "platform/filestate.h"

#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/noreplace.h"
#include "platform/workrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr int kMaxNames = 100000;
constexpr int kNameTries = 100;

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// ".pdf" of "a.pdf"; "" for "name", ".hidden" or an extension too long to
// keep a temporary name short.
QByteArray extensionOf(const QByteArray &path)
{
    const QByteArray name = nameOf(path);
    const int dot = name.lastIndexOf('.');
    if (dot <= 0 || name.size() - dot > 16)
        return {};
    return name.mid(dot);
}

QByteArray randomTag()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray tag(8, '0');
    for (char &c : tag)
        c = digits[QRandomGenerator::global()->bounded(36)];
    return tag;
}

// The token in `name` when it is "<prefix><token>-…", else nothing.
QByteArray tokenAfter(const QByteArray &name, const QByteArray &prefix)
{
    if (!name.startsWith(prefix) || name.size() < prefix.size() + 17 || name[prefix.size() + 16] != '-')
        return {};
    const QByteArray token = name.mid(prefix.size(), 16);
    return workrecord::isToken(token) ? token : QByteArray();
}

// What a work name names: a file, or a folder of this user that holds files.
enum class Entry { File, FolderOfFiles };

// Removes the folder `name` in the folder open as `parent` with its files;
// nothing when it holds anything but regular files (nothing of ours does).
bool removeFolderOfFiles(int parent, const QByteArray &name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::optional<QList<QByteArray>> names = workrecord::namesIn(fd);
    bool onlyFiles = names.has_value();
    for (const QByteArray &file : names.value_or(QList<QByteArray>())) {
        struct stat info {
        };
        onlyFiles = onlyFiles && ::fstatat(fd, file.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(info.st_mode);
    }
    if (onlyFiles)
        for (const QByteArray &file : *names)
            ::unlinkat(fd, file.constData(), 0);
    ::close(fd);
    return onlyFiles && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

// Removes the entries "<prefix><token>-…" of the folder open as `fd` that are
// what `kind` says and whose writer the records show to be gone; the paths
// removed, as `shown` names the folder.
QStringList removeGoneWritersNames(int fd, const QByteArray &shown, const QByteArray &prefix, Entry kind)
{
    QStringList removed;
    workrecord::FolderWriters writers(fd);
    for (const QByteArray &name : workrecord::namesIn(fd).value_or(QList<QByteArray>())) {
        const QByteArray token = tokenAfter(name, prefix);
        if (token.isEmpty() || writers.writerOf(token) != workrecord::Writer::Gone)
            continue;
        struct stat info {
        };
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool gone =
            kind == Entry::File
                ? S_ISREG(info.st_mode) && ::unlinkat(fd, name.constData(), 0) == 0
                : S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && removeFolderOfFiles(fd, name);
        if (gone)
            removed << pathFromNative(joined(shown, name));
    }
    return removed;
}

QStringList removeGoneWritersFiles(const QString &folder, const QByteArray &prefix)
{
    const QByteArray path = nativePath(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QStringList removed = removeGoneWritersNames(fd, path, prefix, Entry::File);
    ::close(fd);
    return removed;
}

// A target folder as the file-call helper tells it: its path with every
// link resolved and which folder it is; nothing when it did not answer (or
// the calling thread's stop ended the asking) or is no folder.
struct ToldFolder {
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
    bool unanswered = false;
    bool stopped = false;
    bool known() const { return !path.isEmpty(); }
};

ToldFolder toldFolder(const QByteArray &folder)
{
    ToldFolder told;
    filecall::Request request;
    request.op = filecall::Op::Canonical;
    request.path = folder.toStdString();
    const filecalls::Reply canonical = filecalls::ask(request);
    told.unanswered = canonical.end == filecalls::End::Unanswered;
    told.stopped = canonical.end == filecalls::End::Stopped;
    if (canonical.end != filecalls::End::Answered || canonical.done.error)
        return told;
    request.op = filecall::Op::Facts;
    request.path = canonical.done.text;
    const filecalls::Reply facts = filecalls::ask(request);
    told.unanswered = facts.end == filecalls::End::Unanswered;
    told.stopped = facts.end == filecalls::End::Stopped;
    if (facts.end != filecalls::End::Answered || facts.done.error || facts.done.targetError ||
        !S_ISDIR(facts.done.stat.mode))
        return told;
    told.path = QByteArray::fromStdString(canonical.done.text);
    told.device = facts.done.stat.device;
    told.inode = facts.done.stat.inode;
    return told;
}

// removeGoneWritersFiles through the file-call helper: the folder listed,
// each leftover removed there. Nothing when it did not answer.
QStringList removeGoneWritersFilesTold(const ToldFolder &folder, const QByteArray &prefix)
{
    QStringList removed;
    if (!folder.known())
        return removed;
    filecall::Request request;
    request.op = filecall::Op::ListFacts;
    request.path = folder.path.toStdString();
    const filecalls::Reply listed = filecalls::ask(request);
    if (listed.end != filecalls::End::Answered || listed.done.error)
        return removed;
    workrecord::FolderWriters writers(folder.device, folder.inode);
    for (const filecall::Entry &entry : listed.entries) {
        const QByteArray name = QByteArray::fromStdString(entry.name);
        const QByteArray token = tokenAfter(name, prefix);
        if (token.isEmpty() || !entry.hasFacts || entry.ownError || !S_ISREG(entry.own.mode) ||
            writers.writerOf(token) != workrecord::Writer::Gone)
            continue;
        filecall::Request remove;
        remove.op = filecall::Op::Remove;
        remove.path = joined(folder.path, name).toStdString();
        const filecalls::Reply gone = filecalls::ask(remove);
        if (gone.end != filecalls::End::Answered)
            break;
        if (!gone.done.error)
            removed << pathFromNative(joined(folder.path, name));
    }
    return removed;
}

// Each save folder is looked through once per process, the first time a file
// is placed there, by the file-call helper: the folder may lie on a share
// that stopped answering. One that did not answer is looked through the
// next time.
void cleanFolderOnce(const ToldFolder &folder)
{
    static QMutex mutex;
    static QSet<QByteArray> seen;
    if (!folder.known())
        return;
    {
        QMutexLocker lock(&mutex);
        if (seen.contains(folder.path))
            return;
        seen.insert(folder.path);
    }
    removeGoneWritersFilesTold(folder, kTemporaryPrefix);
}

// The same where no helper makes the calls.
void cleanFolderOnce(const QByteArray &folder)
{
    static QMutex mutex;
    static QSet<QByteArray> seen;
    char *resolved = ::realpath(folder.constData(), nullptr);
    const QByteArray key = resolved ? QByteArray(resolved) : folder;
    std::free(resolved);
    {
        QMutexLocker lock(&mutex);
        if (seen.contains(key))
            return;
        seen.insert(key);
    }
    removeGoneWritersFiles(pathFromNative(key), kTemporaryPrefix);
}

int syncAndSet(int fd, mode_t mode, const timespec *times)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    if (::fchmod(fd, mode) != 0)
        return errno;
    if (times && ::futimens(fd, times) != 0)
        return errno;
    return 0;
}

int syncAndSet(const QByteArray &path, mode_t mode, const timespec *times)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = syncAndSet(fd, mode, times);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

// Puts `from` (same file system) at `target` as `options` say; `placed` gets
// where. 0 or an errno.
int place(const QByteArray &from, const QByteArray &target, const PublishOptions &options, QByteArray *placed)
{
    if (options.placement == Placement::Replace) {
        if (::rename(from.constData(), target.constData()) != 0)
            return errno;
        *placed = target;
        return 0;
    }
    QByteArray candidate = target;
    for (int n = 2; n <= kMaxNames; ++n) {
        int kept = 0;
        // Where the share refused to remove `from`, the file has the new
        // name beside it: it is in place, and the work name goes with the
        // leftovers.
        const int error = renameNoReplace(AT_FDCWD, from.constData(), AT_FDCWD, candidate.constData(), &kept);
        if (error == 0 || kept != 0) {
            *placed = candidate;
            return 0;
        }
        if (error != EEXIST || !options.nextName)
            return error;
        candidate = options.nextName(n);
        if (candidate.isEmpty())
            return EEXIST;
    }
    return EEXIST;
}

// How a placement ended.
struct Placed {
    int error = 0;           // an errno of the placement (0: placed, or see below)
    bool unanswered = false; // the target's folder stopped answering
    bool stopped = false;    // the calling thread's stop (or a quit) ended the wait
    bool handedOver = false; // stopped, and the helper finishes the placement alone
    bool copied = false;     // copied across file systems: `from` stays
    QByteArray path;         // where the file now stands
    bool ok() const { return error == 0 && !unanswered && !stopped; }
};

// A copy of the file open as `in` made beside `target` under a hidden work
// name, synced, given `mode` and `times`, then placed as `options` say:
// what placeFile() does across file systems where no helper makes the calls.
Placed copyBeside(int in, const QByteArray &target, const PublishOptions &options, mode_t mode,
                  const timespec *times)
{
    Placed placed;
    const QByteArray folder = folderOf(target);
    cleanFolderOnce(folder);
    const workrecord::HeldWork held(folder);
    const QByteArray stem = joined(folder, kTemporaryPrefix + workrecord::ownToken() + '-');
    QByteArray work;
    int out = -1;
    placed.error = EEXIST;
    for (int attempt = 0; attempt < kNameTries && out < 0 && placed.error == EEXIST; ++attempt) {
        work = stem + randomTag() + extensionOf(target);
        out = ::open(work.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        placed.error = out >= 0 ? 0 : errno;
    }
    if (out < 0)
        return placed;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0; placed.error == 0;) {
        const ssize_t got = ::pread(in, buffer.data(), size_t(buffer.size()), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            placed.error = got < 0 ? errno : 0;
            break;
        }
        if (!writeAll(out, buffer.constData(), got, &placed.error))
            break;
        at += got;
    }
    if (placed.error == 0)
        placed.error = syncAndSet(out, mode, times);
    if (::close(out) != 0 && placed.error == 0 && errno != EINTR)
        placed.error = errno;
    if (placed.error == 0)
        placed.error = place(work, target, options, &placed.path);
    if (placed.error != 0)
        ::unlink(work.constData());
    placed.copied = placed.error == 0;
    return placed;
}

// Puts the finished file `from` (its mode and dates set where it is renamed)
// at `target` as `options` say, by the file-call helper: the target's folder
// may lie on a share that stopped answering, and nothing of ours may wait on
// it. Renamed within one file system; across them copied beside the target
// under a hidden work name, with `mode` and `times`, then renamed. The target
// folder's leftovers are cleared first, once.
Placed placeFile(const QByteArray &from, const QByteArray &target, const PublishOptions &options, mode_t mode,
                 const timespec *times)
{
    Placed placed;
    const ToldFolder folder = filecalls::routed() ? toldFolder(folderOf(target)) : ToldFolder{};
    if (folder.unanswered || folder.stopped) {
        placed.unanswered = folder.unanswered;
        placed.stopped = folder.stopped;
        return placed;
    }
    cleanFolderOnce(folder);
    filecall::Request request;
    request.op = filecall::Op::Place;
    request.flags = options.placement == Placement::NoReplace ? filecall::noReplace : 0;
    request.path = from.toStdString();
    request.workPrefix = (kTemporaryPrefix + workrecord::ownToken() + '-').toStdString();
    request.workSuffix = extensionOf(target).toStdString();
    request.mode = mode & 07777;
    const auto ns = [](const timespec &t) {
        return t.tv_nsec == UTIME_OMIT ? filecall::keepTime : std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    request.accessedNs = times ? ns(times[0]) : filecall::keepTime;
    request.modifiedNs = times ? ns(times[1]) : filecall::keepTime;
    // The names in batches, as NoReplace numbers them.
    int n = 1;
    for (bool more = true; more;) {
        request.names.clear();
        while (more && request.names.size() < filecall::mostPlaceNames) {
            const bool numbered = options.placement == Placement::NoReplace && options.nextName;
            const QByteArray name = n == 1                       ? target
                                    : numbered && n <= kMaxNames ? options.nextName(n)
                                                                 : QByteArray();
            ++n;
            more = !name.isEmpty() && options.placement == Placement::NoReplace;
            if (!name.isEmpty())
                request.names.push_back(name.toStdString());
        }
        if (request.names.empty())
            break;
        // Recorded before the helper may make a work name there.
        if (folder.known())
            workrecord::beginWork(folder.path, folder.device, folder.inode);
        // The helper opens the finished file itself where it copies it: this
        // process holds no descriptor of a file that, renamed into place,
        // lies in the target's folder (on a share, its close could wait).
        const filecalls::Reply reply = filecalls::ask(request);
        if (folder.known())
            workrecord::endWork();
        if (reply.end == filecalls::End::NotMade)
            break;
        placed.unanswered = reply.end == filecalls::End::Unanswered;
        placed.stopped = reply.end == filecalls::End::Stopped;
        placed.handedOver = reply.handedOver;
        if (reply.end != filecalls::End::Answered)
            return placed;
        placed.error = reply.done.error;
        placed.copied = reply.done.copied;
        placed.path = QByteArray::fromStdString(reply.done.text);
        if (placed.error != EEXIST || !more)
            return placed;
    }
    if (placed.error == EEXIST)
        return placed;
    // No helper: the calls are made here.
    placed = {};
    placed.error = place(from, target, options, &placed.path);
    if (placed.error == EXDEV) {
        const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            placed.error = errno;
            return placed;
        }
        placed = copyBeside(in, target, options, mode, times);
        ::close(in);
    }
    return placed;
}

// The error of a placement that did not end placed, naming the file `name`.
Error placementError(const QString &name, const Placed &placed)
{
    if (placed.unanswered)
        return Error{ErrorKind::Unanswered,
                     name + QStringLiteral(" could not be saved: ") + folderStoppedAnswering()};
    if (placed.handedOver)
        return Error{ErrorKind::Stopped,
                     name +
                         QStringLiteral(" could not be saved: its folder did not answer before the run was "
                                        "stopped; it is put in place once the folder answers again")};
    if (placed.stopped)
        return Error{ErrorKind::Stopped, name + QStringLiteral(" could not be saved: the run was stopped")};
    return Error{ErrorKind::WriteFailed, writeFailure(name, placed.error)};
}

timespec timeOf(const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    return timespec{time_t(ms / 1000), long((ms % 1000) * 1000000)};
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const FileState state = fileStateOf(path);
    if (!state.known())
        return std::nullopt;
    return FileIdentity{state.device, state.inode};
}

bool sameFile(const QString &a, const QString &b)
{
    const auto ia = fileIdentity(a);
    return ia && ia == fileIdentity(b);
}

QByteArray numberedName(const QByteArray &name, int n)
{
    if (n <= 1)
        return name;
    const int dot = name.lastIndexOf('.');
    const QByteArray suffix = " (" + QByteArray::number(n) + ")";
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

QByteArray numberedPath(const QByteArray &path, int n)
{
    const int slash = path.lastIndexOf('/');
    return path.left(slash + 1) + numberedName(path.mid(slash + 1), n);
}

mode_t newFileMode()
{
    // The umask is read, never set: setting it to learn it would change it
    // for every thread that creates a file meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        const int at = text.indexOf("\nUmask:");
        if (at >= 0) {
            bool ok = false;
            const int end = text.indexOf('\n', at + 1);
            const uint mask = text.mid(at + 7, end - at - 7).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(0666 & ~mask);
        }
    }
    return 0644;
}

bool isOurTemporaryName(const QByteArray &fileName)
{
    return fileName.startsWith(kTemporaryPrefix) || fileName.startsWith(QByteArray(".") + kTemporaryPrefix);
}

QString folderStoppedAnswering()
{
    return QStringLiteral("its folder stopped answering");
}

QString writeFailure(const QString &name, int error)
{
    return name + QStringLiteral(" could not be saved: ") + writeReason(error);
}

QString failureReason(const Error &error)
{
    return error.message.section(QStringLiteral(" could not be saved: "), -1);
}

QString writeReason(int error)
{
    QString why;
    switch (error) {
    case EFBIG:
        why = QStringLiteral("it grew past ") + fileSizeLimit();
        if (why.endsWith(QLatin1Char(' ')))
            why += QStringLiteral("the largest file the disk takes");
        break;
    case ENOSPC:
    case EDQUOT:
        why = QStringLiteral("the disk is full");
        break;
    case EACCES:
    case EPERM:
        why = QStringLiteral("there is no permission to write in its folder");
        break;
    case EROFS:
        why = QStringLiteral("the disk is read-only");
        break;
    case ENOENT:
    case ENOTDIR:
        why = QStringLiteral("its folder does not exist");
        break;
    case ENAMETOOLONG:
        why = QStringLiteral("the name is too long for this disk");
        break;
    case EEXIST:
        why = QStringLiteral("a file of that name is already there");
        break;
    case EISDIR:
        why = QStringLiteral("a folder of that name is already there");
        break;
    default:
        why = QString::fromLocal8Bit(std::strerror(error));
    }
    return why;
}

QString temporaryFolderReason(int error)
{
    // Qt gives no path for a temporary folder that is gone: the one asked for.
    const QString path = QDir::tempPath();
    return ownFolderReason(QStringLiteral("the temporary folder ") +
                               shownName(path.isEmpty() ? qEnvironmentVariable("TMPDIR") : path),
                           error);
}

QString ownFolderReason(const QString &folder, int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return folder + QStringLiteral(" is full");
    case EFBIG:
        if (const QString limit = fileSizeLimit(); !limit.isEmpty())
            return QStringLiteral("a file in %1 grew past %2").arg(folder, limit);
        return folder + QStringLiteral(" has no room for a file that large");
    case EROFS:
    case EACCES:
    case EPERM:
        return folder + QStringLiteral(" is read-only");
    case ENOENT:
    case ENOTDIR:
        return folder + QStringLiteral(" does not exist");
    default:
        return QStringLiteral("a write in %1 failed: %2").arg(folder, writeReason(error));
    }
}

QString writeReasonFor(const QString &path, int error)
{
    // Qt gives no path for a temporary folder that is gone: no path lies in it.
    if (QDir::tempPath().isEmpty())
        return writeReason(error);
    QString temporary = QDir::cleanPath(QDir::tempPath());
    if (!temporary.endsWith(u'/'))
        temporary += u'/';
    return !path.isEmpty() && QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(temporary)
               ? temporaryFolderReason(error)
               : writeReason(error);
}

int renameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to)
{
    return renameNoReplace(fromFolder, from.constData(), toFolder, to.constData());
}

// ---- PendingFile ----------------------------------------------------------

PendingFile::PendingFile(const QString &targetPath) : m_target(nativePath(targetPath))
{
}

PendingFile::PendingFile(const QByteArray &targetPath) : m_target(targetPath)
{
}

PendingFile::~PendingFile()
{
    discard();
}

QString PendingFile::targetPath() const
{
    return pathFromNative(m_target);
}

QString PendingFile::temporaryPath() const
{
    return pathFromNative(m_temporary);
}

Status PendingFile::fail(int error)
{
    discard();
    // Everything before the placement happens in the temporary folder.
    return Error{ErrorKind::WriteFailed, pathFromNative(nameOf(m_target)) +
                                             QStringLiteral(" could not be saved: ") +
                                             temporaryFolderReason(error)};
}

Status PendingFile::create()
{
    if (!m_temporary.isEmpty())
        return {};
    // Written in this process's temporary folder, never in the target's: a
    // target on a share that stopped answering would hold the writer for
    // good. publish() has the file-call helper put it in place.
    const QByteArray folder = nativePath(QDir::tempPath());
    // Recorded before the name exists, so a crash at any point leaves only
    // names that a later run can prove ours.
    workrecord::beginWork(folder);
    const QByteArray stem = joined(folder, kTemporaryPrefix + workrecord::ownToken() + '-');
    const QByteArray extension = extensionOf(m_target);
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
        const QByteArray name = stem + randomTag() + extension;
        // 0666: the kernel applies the umask, as for any new file.
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_temporary = name;
            return {};
        }
        error = errno;
    }
    workrecord::endWork();
    return fail(error);
}

Status PendingFile::write(const char *data, qint64 size)
{
    if (const Status made = create(); !made)
        return made;
    if (m_fd < 0)
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    int error = EBADF;
    if (m_fd < 0 || !writeAll(m_fd, data, size, &error))
        return fail(m_fd < 0 ? errno : error);
    return {};
}

Result<QString> PendingFile::publish(const PublishOptions &options)
{
    if (m_published)
        return pathFromNative(m_target);
    if (const Status made = create(); !made)
        return made.error();
    if (m_fd >= 0) {
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0 && errno != EINTR)
            return fail(errno).error();
    }
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (options.modified.isValid())
        times[1] = timeOf(options.modified);
    return place(options, newFileMode(), options.modified.isValid() ? times : nullptr);
}

Result<QString> PendingFile::place(const PublishOptions &options, mode_t mode, const timespec *times)
{
    // By path: a library that wrote here may have put a new file in its place.
    if (const int error = syncAndSet(m_temporary, mode, times))
        return fail(error).error();
    const Placed placed = placeFile(m_temporary, m_target, options, mode, times);
    if (placed.handedOver) {
        // The helper finishes the placement alone and removes the file.
        m_temporary.clear();
        workrecord::endWork();
    }
    if (!placed.ok()) {
        const Error error = placementError(pathFromNative(nameOf(m_target)), placed);
        discard();
        return error;
    }
    m_published = true;
    m_target = placed.path;
    if (placed.copied)
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    workrecord::endWork();
    return pathFromNative(placed.path);
}

void PendingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_temporary.isEmpty())
        return;
    if (!m_published)
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    workrecord::endWork();
}

Result<QString> writeFile(const QString &target, const QByteArray &bytes, const PublishOptions &options)
{
    PendingFile file(target);
    if (const Status written = file.write(bytes); !written)
        return written.error();
    return file.publish(options);
}

Result<QByteArray> moveFile(const QByteArray &from, const QByteArray &target, const PublishOptions &options,
                            ModeRule mode, bool *sourceRemains, QString *reason)
{
    if (sourceRemains)
        *sourceRemains = false;
    const QString name = pathFromNative(nameOf(target));
    const auto failed = [&](int error) {
        if (reason)
            *reason = writeReason(error);
        return Error{ErrorKind::WriteFailed, writeFailure(name, error)};
    };
    struct stat source {
    };
    if (::lstat(from.constData(), &source) != 0)
        return failed(errno);
    if (!S_ISREG(source.st_mode))
        return failed(EINVAL);
    const mode_t wanted = mode == ModeRule::NewFile ? newFileMode() : mode_t(source.st_mode & 07777);
    // A move keeps the file's dates, as a rename would.
    timespec times[2] = {source.st_atim, source.st_mtim};
    if (options.modified.isValid())
        times[1] = timeOf(options.modified);

    // Within one file system the file itself moves, mode and date set first.
    if (mode == ModeRule::NewFile || options.modified.isValid()) {
        if (::chmod(from.constData(), wanted) != 0 ||
            (options.modified.isValid() && ::utimensat(AT_FDCWD, from.constData(), times, 0) != 0))
            return failed(errno);
    }
    // Across file systems a whole copy beside the target, then placed.
    const Placed placed = placeFile(from, target, options, wanted, times);
    if (!placed.ok()) {
        const Error error = placementError(name, placed);
        if (reason)
            *reason = failureReason(error);
        return error;
    }
    if (placed.copied && ::unlink(from.constData()) != 0 && sourceRemains)
        *sourceRemains = true;
    return placed.path;
}

Result<QByteArray> placeCopy(const QByteArray &target, const PublishOptions &options, mode_t mode,
                             const timespec times[2], qint64 size,
                             const std::function<Status(PendingFile &copy)> &fill, QString *reason)
{
    const auto failed = [&](const Error &error) {
        if (reason)
            *reason = failureReason(error);
        return error;
    };
    PendingFile copy(target);
    if (const Status made = copy.create(); !made)
        return failed(made.error());
    if (const Status filled = fill(copy); !filled)
        return failed(filled.error());
    struct stat written {
    };
    if (::fstat(copy.m_fd, &written) != 0 || qint64(written.st_size) != size)
        return failed(copy.fail(EIO).error());
    // The copy's mode and dates are set on it before it takes its name.
    const Result<QString> published = copy.place(options, mode, times);
    if (!published)
        return failed(published.error());
    return nativePath(published.value());
}

// ---- Leftovers --------------------------------------------------------------

namespace
{

const QByteArray kPicturePrefix = "folvane-pages-";
const QByteArray kWorkFolderPrefix = "folvane-optimizer-";

// "<tempFolder>/<prefix><token>-XXXXXX", a QTemporaryFile or QTemporaryDir
// pattern of this process's, with the folder recorded.
QString ownPatternIn(const QString &tempFolder, const QByteArray &prefix)
{
    workrecord::noteFolder(nativePath(tempFolder));
    return QDir(tempFolder)
        .filePath(pathFromNative(prefix + workrecord::ownToken()) + QStringLiteral("-XXXXXX"));
}

} // namespace

QStringList removeStaleTemporaries(const QString &folder)
{
    // An output folder may lie on a share that stopped answering: the file-call
    // helper looks through it, and a folder that does not answer is passed by.
    if (filecalls::routed()) {
        const ToldFolder told = toldFolder(nativePath(folder));
        if (told.known() || told.unanswered || told.stopped)
            return removeGoneWritersFilesTold(told, kTemporaryPrefix);
    }
    return removeGoneWritersFiles(folder, kTemporaryPrefix);
}

QStringList removeStalePictureFiles(const QString &tempFolder)
{
    return removeGoneWritersFiles(tempFolder, kPicturePrefix);
}

QString pictureFilePattern(const QString &tempFolder)
{
    return ownPatternIn(tempFolder, kPicturePrefix);
}

QString workFolderPattern(const QString &tempFolder)
{
    return ownPatternIn(tempFolder, kWorkFolderPrefix);
}

QStringList removeLeftoversOfGoneWriters()
{
    QStringList removed;
    for (const workrecord::GoneWriter &writer : workrecord::goneWriters()) {
        bool left = false;
        for (const workrecord::RecordedFolder &folder : writer.folders) {
            // Asked by the file-call helper first: a folder on a share that
            // stopped answering is passed by, and its record kept for a
            // later start. One that answered a moment ago is looked through
            // here.
            if (filecalls::routed()) {
                const ToldFolder told = toldFolder(folder.path);
                if (told.unanswered || told.stopped) {
                    left = true;
                    continue;
                }
            }
            const int fd = workrecord::openRecordedFolder(folder);
            if (fd < 0)
                continue;
            for (const QByteArray &prefix : {QByteArray(kTemporaryPrefix), kPicturePrefix})
                removed << removeGoneWritersNames(fd, folder.path, prefix, Entry::File);
            removed << removeGoneWritersNames(fd, folder.path, kWorkFolderPrefix, Entry::FolderOfFiles);
            // What only its own feature may clear (a renamed file set aside)
            // keeps the record until that feature has; so does a work folder
            // that holds more than files.
            left = left || workrecord::holdsNameOf(fd, writer.token);
            ::close(fd);
        }
        if (!left)
            workrecord::forget(writer);
    }
    return removed;
}

} // namespace platform
