#include "platform/workrecord.h"

#include "platform/apppaths.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/mounttable.h"
#include "platform/publisher.h"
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
#include <deque>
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
// Nor is a note of a file set aside larger.
constexpr qint64 kLargestRecord = 16 << 20;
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

// The mark that a renaming's other steps have all been made, of the name set
// aside as `field` names it (asideField).
QByteArray throughMark(const QByteArray &field)
{
    return "through " + field + '\n';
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

// The note of the files set aside that a writer keeps beside its record:
// "<token>-<n>", numbered from 0 without a gap.
QByteArray notePath(const QByteArray &token, size_t number)
{
    return recordPath(token) + '-' + QByteArray::number(quint64(number));
}

// The bytes of a record's file or a note of ours; nothing when it is not
// there, not a plain file, or larger than ours are.
std::optional<QByteArray> readOwnFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {
    };
    std::optional<QByteArray> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestRecord) {
        text.emplace(qsizetype(info.st_size), '\0');
        const ssize_t got = ::read(fd, text->data(), size_t(text->size()));
        text->resize(got > 0 ? qsizetype(got) : 0);
    }
    ::close(fd);
    return text;
}

// Reads the lines of a record or of a note into `record`. Only whole lines
// count: the last may have been cut by a crash.
void readLines(const QByteArray &text, Record &record)
{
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
        } else if (key == "cycle") {
            // "cycle <device> <inode> <set-aside name> <name> <name> ..."
            const QList<QByteArray> parts = value.split(' ');
            const std::optional<QByteArray> name = asideKeyOf(parts);
            SetAside what;
            for (qsizetype at = 3; at < parts.size(); ++at)
                what.names << QByteArray::fromPercentEncoding(parts[at]);
            if (name && what.names.size() >= 2 &&
                std::all_of(what.names.cbegin(), what.names.cend(), isPlainName))
                record.asides.insert(*name, what);
        } else if (key == "through") {
            // "through <device> <inode> <set-aside name>", after its "cycle"
            const QList<QByteArray> parts = value.split(' ');
            const std::optional<QByteArray> name = asideKeyOf(parts);
            const auto noted = name && parts.size() == 3 ? record.asides.find(*name) : record.asides.end();
            if (noted != record.asides.end())
                noted->through = true;
        } else if (key == "kept") {
            // "kept <device> <inode> <set-aside name> <old name> <new name>",
            // after its "cycle"
            const QList<QByteArray> parts = value.split(' ');
            const std::optional<QByteArray> name = asideKeyOf(parts);
            const auto noted = name && parts.size() == 5 ? record.asides.find(*name) : record.asides.end();
            const QByteArray from = QByteArray::fromPercentEncoding(parts.value(3));
            const QByteArray to = QByteArray::fromPercentEncoding(parts.value(4));
            if (noted != record.asides.end() && isPlainName(from) && isPlainName(to))
                noted->bothKept.append({from, to});
        }
    }
}

std::optional<Record> readRecord(const QByteArray &token)
{
    const std::optional<QByteArray> text = readOwnFile(recordPath(token));
    if (!text || !text->startsWith(kHeader))
        return std::nullopt;
    Record record;
    readLines(*text, record);
    // Only a note's own lines count there: a note says nothing of its writer.
    for (size_t number = 0;; ++number) {
        const std::optional<QByteArray> note = readOwnFile(notePath(token, number));
        if (!note)
            break;
        Record noted;
        readLines(*note, noted);
        record.asides.insert(noted.asides);
    }
    return record;
}

// How many notes a writer keeps beside its record.
size_t notesOf(const QByteArray &token)
{
    size_t number = 0;
    struct stat info {
    };
    while (::lstat(notePath(token, number).constData(), &info) == 0)
        ++number;
    return number;
}

// Removes a writer's record, its notes first and the last note first, so
// that a removal cut short leaves the record and notes numbered without a gap.
void removeRecord(const QByteArray &token)
{
    for (size_t number = notesOf(token); number > 0; --number)
        ::unlink(notePath(token, number - 1).constData());
    ::unlink(recordPath(token).constData());
}

// Makes a name made in the records' folder last a power cut.
int syncRecordsFolder()
{
    const int fd = ::open(recordsFolder().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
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

    // The record and its folder's line first (a record that could not be
    // made is tried again here: the disk may have room now), then the note.
    int noteAside(const RecordedFolder &folder, const QByteArray &name, const SetAside &what)
    {
        QMutexLocker lock(&m_mutex);
        if (!recorded(true))
            return m_error;
        if (const int error = noteLocked(folder.path, folder.device, folder.inode, true))
            return error;
        const QByteArray named = asideField(folder, name);
        QByteArray lines = "cycle " + named;
        for (const QByteArray &each : what.names)
            lines += ' ' + each.toPercentEncoding();
        lines += '\n';
        const QByteArray mark = throughMark(named);
        if (what.through)
            lines += mark;
        // With room for the mark that comes later: a note larger than ours
        // are is not read.
        else if (lines.size() + mark.size() > kLargestRecord)
            return noteTooLarge;
        if (lines.size() > kLargestRecord)
            return noteTooLarge;
        Note *note = freeNote();
        if (!note)
            return m_error;
        if (const int error = writeNote(*note, lines, 0, true))
            return error;
        note->key = asideKey(folder, name);
        note->size = lines.size();
        m_asides.insert(note->key, what);
        return 0;
    }

    void through(const RecordedFolder &folder, const QByteArray &name)
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray key = asideKey(folder, name);
        const auto noted = m_asides.find(key);
        if (noted == m_asides.end() || noted->through)
            return;
        noted->through = true;
        // Not synced: without the mark the file's place in its renaming is
        // told from which of its names are free (renameplan.cpp), and where
        // that cannot be told it stays aside, whole.
        for (Note &note : m_notes) {
            if (note.key != key)
                continue;
            const QByteArray line = throughMark(asideField(folder, name));
            if (writeNote(note, line, note.size, false) == 0)
                note.size += line.size();
        }
    }

    void bothKept(const RecordedFolder &folder, const QByteArray &name, const QByteArray &from,
                  const QByteArray &to)
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray key = asideKey(folder, name);
        const auto noted = m_asides.find(key);
        if (noted == m_asides.end())
            return;
        noted->bothKept.append({from, to});
        const QByteArray field = asideField(folder, name);
        const QByteArray line =
            "kept " + field + ' ' + from.toPercentEncoding() + ' ' + to.toPercentEncoding() + '\n';
        // Room stays for the mark that may come later.
        const qint64 mark = noted->through ? 0 : throughMark(field).size();
        for (Note &note : m_notes) {
            if (note.key == key && note.size + line.size() + mark <= kLargestRecord &&
                writeNote(note, line, note.size, true) == 0)
                note.size += line.size();
        }
    }

    void drop(const RecordedFolder &folder, const QByteArray &name)
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray key = asideKey(folder, name);
        m_asides.remove(key);
        // Not synced: a note that outlives a power cut names a name gone.
        for (Note &note : m_notes) {
            if (note.key != key)
                continue;
            note.key.clear();
            note.size = 0;
            if (::ftruncate(note.fd, 0) != 0)
                note.broken = true;
        }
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
                for (Note &note : m_notes)
                    ::close(note.fd);
                m_notes.clear();
                removeRecord(m_token);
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
    // A note file: empty while `key` is, else the note of that name set aside.
    struct Note {
        int fd = -1;
        QByteArray key;
        qint64 size = 0;
        bool broken = false; // it could not be emptied: it is not used again
    };

    QByteArray tokenLocked()
    {
        if (m_token.isEmpty()) {
            quint64 bits = QRandomGenerator::system()->generate64();
            m_token = QByteArray::number(bits, 16).rightJustified(16, '0');
        }
        return m_token;
    }

    // Whether the record is there, made now if not: once a making failed it
    // is tried again only when `again` (m_error tells why it failed).
    bool recorded(bool again = false)
    {
        if (m_fd >= 0)
            return true;
        if (m_failed && !again)
            return false;
        const QByteArray folder = recordsFolder();
        m_path = recordPath(tokenLocked());
        const Identity own = ownIdentity();
        ensureFolder(platform::pathFromNative(folder));
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        m_error = m_fd < 0 ? errno : 0;
        const QByteArray header = kHeader + QByteArray("pid ") + QByteArray::number(own.pid) + "\nstart " +
                                  own.start + "\nboot " + own.boot + "\nns " + own.space + '\n';
        m_size = header.size();
        if (m_fd >= 0 && !writeAll(m_fd, header.constData(), header.size()))
            m_error = errno ? errno : EIO;
        // Its name on disk with it: a folder's line, synced, is what proves a
        // name ours after a power cut.
        if (m_fd >= 0 && m_error == 0)
            m_error = syncRecordsFolder();
        if (m_error != 0) {
            if (m_fd >= 0) {
                ::unlink(m_path.constData());
                ::close(m_fd);
                m_fd = -1;
            }
            // Without a record the work goes on.
            m_failed = true;
            return false;
        }
        m_failed = false;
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

    // 0 when the folder is on the record, else why it is not (an errno).
    int noteLocked(const QByteArray &path, quint64 device, quint64 inode, bool told)
    {
        if (!recorded())
            return m_error;
        for (const Folder &known : m_folders)
            if (quint64(known.device) == device && quint64(known.inode) == inode)
                return 0;
        const QByteArray line = "folder " + QByteArray::number(device) + ' ' + QByteArray::number(inode) +
                                ' ' + path.toPercentEncoding("/") + '\n';
        // On disk before the first name is made there, so that no power cut
        // leaves a name of ours that the record does not cover.
        const int error = appendLocked(line);
        if (error == 0)
            m_folders.push_back({path, dev_t(device), ino_t(inode), told});
        return error;
    }

    // Whole lines, synced, while the record stays within its size: 0, or
    // why not (an errno; recordFull past its size). A line cut short by a
    // full disk is taken back, so the next one starts a line of its own.
    int appendLocked(const QByteArray &lines)
    {
        if (m_size + lines.size() > kLargestRecord)
            return recordFull;
        if (!writeAll(m_fd, lines.constData(), lines.size()) || ::fdatasync(m_fd) != 0) {
            const int error = errno ? errno : EIO;
            if (::ftruncate(m_fd, m_size) != 0)
                m_size = kLargestRecord; // what follows would not start a line: nothing more
            return error;
        }
        m_size += lines.size();
        return 0;
    }

    // An empty note to write in, made when none is free; none when it cannot
    // be made (m_error tells why).
    Note *freeNote()
    {
        for (Note &note : m_notes)
            if (note.key.isEmpty() && !note.broken)
                return &note;
        const int fd = ::open(notePath(m_token, m_notes.size()).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_error = errno;
            return nullptr;
        }
        // Numbered without a gap, even after a failure: it stays, empty.
        m_notes.push_back({fd, {}, 0, false});
        if ((m_error = syncRecordsFolder()) != 0) {
            m_notes.back().broken = true;
            return nullptr;
        }
        return &m_notes.back();
    }

    // `bytes` at `offset` of the note, synced when `sync`: 0, or why not (an
    // errno), and then the note is as it was.
    static int writeNote(Note &note, const QByteArray &bytes, qint64 offset, bool sync)
    {
        qint64 done = 0;
        int error = 0;
        while (done < bytes.size() && error == 0) {
            const ssize_t wrote = ::pwrite(note.fd, bytes.constData() + done, size_t(bytes.size() - done),
                                           off_t(offset + done));
            if (wrote > 0)
                done += wrote;
            else if (wrote == 0 || errno != EINTR)
                error = wrote == 0 ? EIO : errno;
        }
        if (error == 0 && sync && ::fdatasync(note.fd) != 0)
            error = errno;
        if (error != 0 && ::ftruncate(note.fd, offset) != 0)
            note.broken = true;
        return error;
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
    int m_error = 0; // why the record, or a note, could not be made
    int m_holding = 0;
    bool m_keep = false;
    std::vector<Folder> m_folders;
    // std::deque: a note's place stays while others are made.
    std::deque<Note> m_notes;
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

int noteSetAside(const RecordedFolder &folder, const QByteArray &name, const SetAside &what)
{
    return OwnRecord::instance().noteAside(folder, name, what);
}

QString whyNotNoted(int error)
{
    const QString limit = QString::number(kLargestRecord >> 20) + QStringLiteral(" MiB");
    if (error == noteTooLarge)
        return QStringLiteral("the note of these names would be larger than the %1 a note may take "
                              "(they are too many or too long to go round at once)")
            .arg(limit);
    if (error == recordFull)
        return QStringLiteral("this run's record of the folders it works in has reached the %1 a record "
                              "may take")
            .arg(limit);
    return ownFolderReason(QStringLiteral("the application-data folder ") +
                               shownName(appDataFolder(QStringLiteral(FOLVANE_APP_ID))),
                           error);
}

void noteThrough(const RecordedFolder &folder, const QByteArray &name)
{
    OwnRecord::instance().through(folder, name);
}

void noteBothKept(const RecordedFolder &folder, const QByteArray &name, const QByteArray &from,
                  const QByteArray &to)
{
    OwnRecord::instance().bothKept(folder, name, from, to);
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
        removeRecord(writer.token);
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
