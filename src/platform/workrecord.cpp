#include "platform/workrecord.h"

#include "platform/apppaths.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/mounttable.h"
#include "platform/writeall.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::workrecord
{

namespace
{

constexpr char kHeader[] = "folvane work names 1\n";
// A record lists its writer's folders (one line each, about a hundred bytes);
// a writer records no more than this, and a larger file is not one of ours.
constexpr qint64 kLargestRecord = 16 << 20;
// Files set aside are recorded while the record is below this, so that the
// folders a writer goes on to use still find room.
constexpr qint64 kLargestWithSetAside = kLargestRecord / 2;
// How many folders a process looks through as it ends, so that ending stays
// quick after a run that wrote into a folder per source.
constexpr size_t kFoldersLookedAtTheEnd = 64;

// What tells one process from every other, now and after: its id, when it
// started (clock ticks since boot), the boot, and the namespace its id means
// something in.
struct Identity {
    qint64 pid = 0;
    QByteArray start;
    QByteArray boot;
    QByteArray space;
    bool complete() const { return pid > 0 && !start.isEmpty() && !boot.isEmpty() && !space.isEmpty(); }
};

struct Record {
    Identity writer;
    std::vector<RecordedFolder> folders;
    QHash<QByteArray, SetAside> asides; // by asideKey()
};

QByteArray asideKey(quint64 device, quint64 inode, const QByteArray &name)
{
    return QByteArray::number(device) + ' ' + QByteArray::number(inode) + ' ' + name;
}

QByteArray asideKey(const RecordedFolder &folder, const QByteArray &name)
{
    return asideKey(folder.device, folder.inode, name);
}

// A name that may only mean a file in the folder: a record's line is ours,
// but what it says is read as if it were not.
bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// A name set aside as its lines in a record name it: "<device> <inode>
// <name>", the name percent-encoded.
QByteArray asideField(const RecordedFolder &folder, const QByteArray &name)
{
    return QByteArray::number(folder.device) + ' ' + QByteArray::number(folder.inode) + ' ' +
           name.toPercentEncoding();
}

// The key of the name set aside that a line's fields (split at spaces) begin
// with, or nothing.
std::optional<QByteArray> asideKeyOf(const QList<QByteArray> &parts)
{
    bool deviceOk = false;
    bool inodeOk = false;
    const quint64 device = parts.value(0).toULongLong(&deviceOk);
    const quint64 inode = parts.value(1).toULongLong(&inodeOk);
    const QByteArray name = QByteArray::fromPercentEncoding(parts.value(2));
    if (!deviceOk || !inodeOk || !isPlainName(name))
        return std::nullopt;
    return asideKey(device, inode, name);
}

QByteArray readSmall(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// Field 22 of /proc/<pid>/stat (the start time), or nothing for a process
// that is not there or has already ended (a zombie); the name in field 2 may
// hold spaces and brackets, so the fields are counted from its closing bracket.
QByteArray startOf(qint64 pid)
{
    const QByteArray stat = readSmall(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X")
        return {};
    return fields[19];
}

QByteArray bootId()
{
    return readSmall("/proc/sys/kernel/random/boot_id").trimmed();
}

QByteArray pidSpace(const char *link)
{
    char buffer[128];
    const ssize_t size = ::readlink(link, buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

Identity ownIdentity()
{
    Identity own;
    own.pid = ::getpid();
    own.start = startOf(own.pid);
    own.boot = bootId();
    own.space = pidSpace("/proc/self/ns/pid");
    return own;
}

Writer stateOf(const Identity &writer)
{
    static const QByteArray boot = bootId();
    static const QByteArray space = pidSpace("/proc/self/ns/pid");
    // A record cut short, one of a process whose ids mean nothing here, or
    // any record where this process cannot see its own boot and namespace
    // (no /proc), cannot be judged: it is taken as running.
    if (!writer.complete() || boot.isEmpty() || space.isEmpty())
        return Writer::Running;
    if (writer.boot != boot)
        return Writer::Gone;
    if (writer.space != space)
        return Writer::Running;
    return startOf(writer.pid) == writer.start ? Writer::Running : Writer::Gone;
}

QByteArray recordsFolder()
{
    return platform::nativePath(appDataFolder(QStringLiteral(FOLVANE_APP_ID))) + "/worknames";
}

QByteArray recordPath(const QByteArray &token)
{
    return recordsFolder() + '/' + token;
}

std::optional<Record> readRecord(const QByteArray &token)
{
    const int fd = ::open(recordPath(token).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {
    };
    QByteArray text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestRecord) {
        text.resize(qsizetype(info.st_size));
        const ssize_t got = ::read(fd, text.data(), size_t(text.size()));
        text.resize(got > 0 ? qsizetype(got) : 0);
    }
    ::close(fd);
    if (!text.startsWith(kHeader))
        return std::nullopt;
    Record record;
    // Only whole lines count: the last may have been cut by a crash.
    const QList<QByteArray> lines = text.left(text.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "pid") {
            record.writer.pid = value.toLongLong();
        } else if (key == "start") {
            record.writer.start = value;
        } else if (key == "boot") {
            record.writer.boot = value;
        } else if (key == "ns") {
            record.writer.space = value;
        } else if (key == "folder") {
            const QList<QByteArray> parts = value.split(' ');
            bool deviceOk = false;
            bool inodeOk = false;
            if (parts.size() != 3)
                continue;
            RecordedFolder folder{QByteArray::fromPercentEncoding(parts[2]), parts[0].toULongLong(&deviceOk),
                                  parts[1].toULongLong(&inodeOk)};
            if (deviceOk && inodeOk && !folder.path.isEmpty())
                record.folders.push_back(folder);
        } else if (key == "aside") {
            // "aside <device> <inode> <set-aside name> <old name> <new name>"
            const QList<QByteArray> parts = value.split(' ');
            const std::optional<QByteArray> name = asideKeyOf(parts);
            SetAside what{QByteArray::fromPercentEncoding(parts.value(3)),
                          QByteArray::fromPercentEncoding(parts.value(4))};
            if (parts.size() == 5 && name && isPlainName(what.oldName) && isPlainName(what.newName))
                record.asides.insert(*name, what);
        } else if (key == "through") {
            // "through <device> <inode> <set-aside name>", after its "aside"
            const QList<QByteArray> parts = value.split(' ');
            const std::optional<QByteArray> name = asideKeyOf(parts);
            const auto noted = name && parts.size() == 3 ? record.asides.find(*name) : record.asides.end();
            if (noted != record.asides.end())
                noted->through = true;
        }
    }
    return record;
}

bool holdsNameOf(const QByteArray &folder, dev_t device, ino_t inode, const QByteArray &token);

// holdsNameOf() for a folder only the file-call helper may touch: it may lie
// on a share that stopped answering but is not known gone yet (a Stop or a
// Quit came first), where a look of this process's own would never return
// and the process could not end. The helper is given a moment; a folder it
// did not answer for may hold a name of ours, and the record stays for the
// next start's sweep.
bool toldFolderHoldsNameOf(const QByteArray &folder, dev_t device, ino_t inode, const QByteArray &token)
{
    constexpr auto patience = std::chrono::seconds(1);
    const auto until = std::chrono::steady_clock::now() + patience;
    const filecalls::StopScope stop([until] { return std::chrono::steady_clock::now() > until; });
    filecall::Request request;
    request.op = filecall::Op::List;
    request.path = folder.toStdString();
    const filecalls::Reply listed = filecalls::ask(request);
    if (listed.end == filecalls::End::NotMade)
        return holdsNameOf(folder, device, inode, token);
    if (listed.end != filecalls::End::Answered || listed.done.error)
        return true;
    return std::any_of(listed.entries.cbegin(), listed.entries.cend(),
                       [&token](const filecall::Entry &entry) {
                           return QByteArray::fromStdString(entry.name).contains(token);
                       });
}

// This process's side. Made once and never destroyed: threads may still be
// writing while the process ends.
class OwnRecord
{
public:
    QByteArray token()
    {
        QMutexLocker lock(&m_mutex);
        return tokenLocked();
    }

    void begin(const QByteArray &folder)
    {
        QMutexLocker lock(&m_mutex);
        ++m_holding;
        noteLocked(folder);
    }

    void end()
    {
        QMutexLocker lock(&m_mutex);
        if (m_holding > 0)
            --m_holding;
    }

    void begin(const QByteArray &path, quint64 device, quint64 inode)
    {
        QMutexLocker lock(&m_mutex);
        ++m_holding;
        noteLocked(path, device, inode, true);
    }

    void note(const QByteArray &folder)
    {
        QMutexLocker lock(&m_mutex);
        noteLocked(folder);
    }

    void keep()
    {
        QMutexLocker lock(&m_mutex);
        m_keep = true;
    }

    // Kept here whether or not the record could be written: this process
    // goes by what it noted.
    void noteAside(const RecordedFolder &folder, const QByteArray &name, const SetAside &what)
    {
        QMutexLocker lock(&m_mutex);
        m_asides.insert(asideKey(folder, name), what);
        const QByteArray named = asideField(folder, name);
        QByteArray lines = "aside " + named + ' ' + what.oldName.toPercentEncoding() + ' ' +
                           what.newName.toPercentEncoding() + '\n';
        if (what.through)
            lines += "through " + named + '\n';
        // On disk before the name is made, as a folder's line is.
        if (recorded())
            appendLocked(lines, kLargestWithSetAside, true);
    }

    void through(const RecordedFolder &folder, const QByteArray &name)
    {
        QMutexLocker lock(&m_mutex);
        const auto noted = m_asides.find(asideKey(folder, name));
        if (noted == m_asides.end() || noted->through)
            return;
        noted->through = true;
        // Not synced: the mark only tells which of its two free names a file
        // takes (renameplan.cpp), and one lost to a power cut gives it its
        // old name, which is whole too.
        if (recorded())
            appendLocked("through " + asideField(folder, name) + '\n', kLargestWithSetAside, false);
    }

    void drop(const RecordedFolder &folder, const QByteArray &name)
    {
        QMutexLocker lock(&m_mutex);
        m_asides.remove(asideKey(folder, name));
    }

    std::optional<SetAside> aside(const QByteArray &key)
    {
        QMutexLocker lock(&m_mutex);
        const auto noted = m_asides.constFind(key);
        return noted == m_asides.cend() ? std::nullopt : std::optional<SetAside>(*noted);
    }

    // At the end of the process: the record goes when nothing of ours is
    // left. A thread that holds the lock while the process ends keeps it, and
    // so does a process that wrote in more folders than are looked through
    // here: the next start of the application sweeps it instead.
    void close()
    {
        if (!m_mutex.tryLock(100))
            return;
        if (m_fd >= 0 && m_holding == 0 && !m_keep && m_folders.size() <= kFoldersLookedAtTheEnd) {
            // A folder on a share that stopped answering is not looked at
            // (the look would never return): the record stays for it.
            const std::vector<int> gone = goneshares::mounts();
            const MountTable mounts = gone.empty() ? MountTable() : MountTable::read();
            // A folder the file-call helper told of may lie on such a share
            // under another path: while any share is gone, it is not looked
            // at either.
            bool left = false;
            for (const Folder &folder : m_folders)
                left = left ||
                       (!gone.empty() &&
                        (folder.told || goneshares::holds(mounts.mountOf(folder.path.toStdString())))) ||
                       (folder.told ? toldFolderHoldsNameOf(folder.path, folder.device, folder.inode, m_token)
                                    : holdsNameOf(folder.path, folder.device, folder.inode, m_token));
            if (!left) {
                ::unlink(m_path.constData());
                ::close(m_fd);
                m_fd = -1;
                m_folders.clear();
            }
        }
        m_mutex.unlock();
    }

private:
    struct Folder {
        QByteArray path;
        dev_t device;
        ino_t inode;
        bool told = false; // by the file-call helper: it may lie on a share
    };

    QByteArray tokenLocked()
    {
        if (m_token.isEmpty()) {
            quint64 bits = QRandomGenerator::system()->generate64();
            m_token = QByteArray::number(bits, 16).rightJustified(16, '0');
        }
        return m_token;
    }

    bool recorded()
    {
        if (m_fd >= 0)
            return true;
        if (m_failed)
            return false;
        const QByteArray folder = recordsFolder();
        m_path = recordPath(tokenLocked());
        const Identity own = ownIdentity();
        m_fd = ensureFolder(platform::pathFromNative(folder))
                   ? ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)
                   : -1;
        const QByteArray header = kHeader + QByteArray("pid ") + QByteArray::number(own.pid) + "\nstart " +
                                  own.start + "\nboot " + own.boot + "\nns " + own.space + '\n';
        m_size = header.size();
        if (m_fd < 0 || !writeAll(m_fd, header.constData(), header.size())) {
            if (m_fd >= 0) {
                ::unlink(m_path.constData());
                ::close(m_fd);
                m_fd = -1;
            }
            // Without a record the work goes on; it is not tried again.
            m_failed = true;
            return false;
        }
        static const bool registered = std::atexit([] { instance().close(); }) == 0;
        Q_UNUSED(registered);
        return true;
    }

    void noteLocked(const QByteArray &folder)
    {
        if (!recorded())
            return;
        struct stat info {
        };
        if (::stat(folder.constData(), &info) != 0)
            return;
        char *resolved = ::realpath(folder.constData(), nullptr);
        const QByteArray path = resolved ? QByteArray(resolved) : folder;
        std::free(resolved);
        noteLocked(path, info.st_dev, info.st_ino, false);
    }

    void noteLocked(const QByteArray &path, quint64 device, quint64 inode, bool told)
    {
        if (!recorded())
            return;
        for (const Folder &known : m_folders)
            if (quint64(known.device) == device && quint64(known.inode) == inode)
                return;
        const QByteArray line = "folder " + QByteArray::number(device) + ' ' + QByteArray::number(inode) +
                                ' ' + path.toPercentEncoding("/") + '\n';
        // On disk before the first name is made there, so that no power cut
        // leaves a name of ours that the record does not cover.
        if (appendLocked(line, kLargestRecord, true))
            m_folders.push_back({path, dev_t(device), ino_t(inode), told});
    }

    // Whole lines while the record stays within `largest`.
    bool appendLocked(const QByteArray &lines, qint64 largest, bool sync)
    {
        if (m_size + lines.size() > largest || !writeAll(m_fd, lines.constData(), lines.size()) || (sync && ::fdatasync(m_fd) != 0))
            return false;
        m_size += lines.size();
        return true;
    }

public:
    static OwnRecord &instance()
    {
        static OwnRecord *own = new OwnRecord;
        return *own;
    }

private:
    QMutex m_mutex;
    QByteArray m_token;
    QByteArray m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_failed = false;
    int m_holding = 0;
    bool m_keep = false;
    std::vector<Folder> m_folders;
    QHash<QByteArray, SetAside> m_asides; // by asideKey()
};

int openFolder(const QByteArray &path, dev_t device, ino_t inode)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {
    };
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool holdsNameOf(const QByteArray &folder, dev_t device, ino_t inode, const QByteArray &token)
{
    const int fd = openFolder(folder, device, inode);
    if (fd < 0)
        return false;
    const bool holds = workrecord::holdsNameOf(fd, token);
    ::close(fd);
    return holds;
}

} // namespace

QByteArray ownToken()
{
    return OwnRecord::instance().token();
}

bool isToken(const QByteArray &text)
{
    if (text.size() != 16)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

void beginWork(const QByteArray &folder)
{
    OwnRecord::instance().begin(folder);
}

void beginWork(int folder)
{
    // The kernel's link to the open folder leads to the folder itself.
    beginWork("/proc/self/fd/" + QByteArray::number(folder));
}

void beginWork(const QByteArray &path, quint64 device, quint64 inode)
{
    OwnRecord::instance().begin(path, device, inode);
}

void beginWork(const RecordedFolder &folder)
{
    beginWork(folder.path, folder.device, folder.inode);
}

void keepRecord()
{
    OwnRecord::instance().keep();
}

void endWork()
{
    OwnRecord::instance().end();
}

void noteFolder(const QByteArray &folder)
{
    OwnRecord::instance().note(folder);
}

void noteSetAside(const RecordedFolder &folder, const QByteArray &name, const SetAside &what)
{
    OwnRecord::instance().noteAside(folder, name, what);
}

void noteThrough(const RecordedFolder &folder, const QByteArray &name)
{
    OwnRecord::instance().through(folder, name);
}

void dropSetAside(const RecordedFolder &folder, const QByteArray &name)
{
    OwnRecord::instance().drop(folder, name);
}

FolderWriters::FolderWriters(int folder)
{
    struct stat info {
    };
    m_known = ::fstat(folder, &info) == 0;
    m_device = info.st_dev;
    m_inode = info.st_ino;
}

FolderWriters::FolderWriters(quint64 device, quint64 inode)
    : m_device(dev_t(device)), m_inode(ino_t(inode)), m_known(true)
{
}

const FolderWriters::Seen &FolderWriters::seen(const QByteArray &token)
{
    const auto known = m_seen.constFind(token);
    if (known != m_seen.cend())
        return *known;
    Seen seen;
    if (std::optional<Record> record = readRecord(token)) {
        for (const RecordedFolder &folder : record->folders)
            if (folder.device == quint64(m_device) && folder.inode == quint64(m_inode))
                seen.writer = stateOf(record->writer);
        if (seen.writer != Writer::Unknown)
            seen.asides = std::move(record->asides);
    }
    return *m_seen.insert(token, std::move(seen));
}

Writer FolderWriters::writerOf(const QByteArray &token)
{
    if (!m_known || !isToken(token))
        return Writer::Unknown;
    return seen(token).writer;
}

std::optional<SetAside> FolderWriters::setAsideOf(const QByteArray &token, const QByteArray &name)
{
    if (!m_known || !isToken(token))
        return std::nullopt;
    const QByteArray key = asideKey(quint64(m_device), quint64(m_inode), name);
    if (token == ownToken())
        return OwnRecord::instance().aside(key);
    const Seen &known = seen(token);
    const auto noted = known.asides.constFind(key);
    return noted == known.asides.cend() ? std::nullopt : std::optional<SetAside>(*noted);
}

int openRecordedFolder(const RecordedFolder &folder)
{
    return openFolder(folder.path, dev_t(folder.device), ino_t(folder.inode));
}

std::vector<GoneWriter> goneWriters()
{
    std::vector<GoneWriter> gone;
    DIR *dir = ::opendir(recordsFolder().constData());
    if (!dir)
        return gone;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray token(entry->d_name);
        if (!isToken(token))
            continue;
        const std::optional<Record> record = readRecord(token);
        if (record && stateOf(record->writer) == Writer::Gone)
            gone.push_back({token, record->folders});
    }
    ::closedir(dir);
    return gone;
}

void forget(const GoneWriter &writer)
{
    if (isToken(writer.token))
        ::unlink(recordPath(writer.token).constData());
}

std::optional<QList<QByteArray>> namesIn(int folder)
{
    const int copy = ::dup(folder);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return std::nullopt;
    }
    // The copy shares its place with `folder`: it is read from its start.
    ::rewinddir(dir);
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

bool holdsNameOf(int folder, const QByteArray &token)
{
    const std::optional<QList<QByteArray>> names = namesIn(folder);
    // Unreadable: what it holds cannot be told, so it may hold ours.
    if (!names)
        return true;
    return std::any_of(names->cbegin(), names->cend(),
                       [&token](const QByteArray &name) { return name.contains(token); });
}

} // namespace platform::workrecord
