#include "automator/hotfolder.h"

#include "automator/publish.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automator
{

namespace
{

FileSignature fromStat(const struct stat &info)
{
    FileSignature signature;
    signature.dev = info.st_dev;
    signature.ino = info.st_ino;
    signature.size = info.st_size;
    signature.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return signature;
}

// What an entry that is no regular file is.
NotADocument::What whatIs(const struct stat &info)
{
    return S_ISDIR(info.st_mode) ? NotADocument::What::Folder : NotADocument::What::Special;
}

} // namespace

size_t qHash(const FileSignature &signature, size_t seed)
{
    return ::qHashMulti(seed, quint64(signature.dev), quint64(signature.ino), signature.size,
                        signature.mtimeNs);
}

size_t qHash(const NotADocument &entry, size_t seed)
{
    return ::qHashMulti(seed, entry.name, quint64(entry.dev), quint64(entry.ino), int(entry.what));
}

bool isCandidateName(const QByteArray &name)
{
    return name.size() > 4 && !name.startsWith('.') && name.right(4).toLower() == ".pdf";
}

FolderLook lookAt(const QByteArray &folder)
{
    FolderLook look;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return look;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return look;
    }
    look.found = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isCandidateName(name))
            continue;
        struct stat info {
        };
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            // Only looked at through the link: a device or a FIFO is not
            // opened, and a file it leads to is never read or moved.
            struct stat target {
            };
            if (::fstatat(dirFd, entry->d_name, &target, 0) != 0)
                look.notDocuments.append({name, info.st_dev, info.st_ino, NotADocument::What::Nothing});
            else if (!S_ISREG(target.st_mode))
                look.notDocuments.append({name, info.st_dev, info.st_ino, whatIs(target)});
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            look.notDocuments.append({name, info.st_dev, info.st_ino, whatIs(info)});
            continue;
        }
        look.files.append({name, joinPath(folder, name), fromStat(info)});
    }
    ::closedir(dir);
    return look;
}

FileSignature signatureOf(const QByteArray &path)
{
    struct stat info {
    };
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return fromStat(info);
}

bool openForWriting(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {
    };
    bool writing = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A read lease is refused with EAGAIN exactly while someone has the
        // file open for writing. Files of another owner, and file systems
        // without leases, refuse otherwise: then only the two looks decide.
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            writing = errno == EAGAIN;
    }
    ::close(fd);
    return writing;
}

QList<Candidate> SettleTracker::settled(const QList<Candidate> &look, qint64 nowMs)
{
    QList<Candidate> ready;
    QHash<QByteArray, Seen> current;
    m_waiting = false;
    for (const Candidate &file : look) {
        const auto before = m_previous.constFind(file.name);
        if (before != m_previous.constEnd() && before->signature == file.signature) {
            current.insert(file.name, *before);
            ready.append(file);
            ready.back().unchangedSince = before->since;
        } else {
            current.insert(file.name, {file.signature, nowMs});
            m_waiting = true;
        }
    }
    m_previous = std::move(current);
    std::sort(ready.begin(), ready.end(), [](const Candidate &a, const Candidate &b) {
        if (a.signature.mtimeNs != b.signature.mtimeNs)
            return a.signature.mtimeNs < b.signature.mtimeNs;
        return a.name < b.name;
    });
    return ready;
}

void SettleTracker::reset()
{
    m_previous.clear();
    m_waiting = false;
}

} // namespace automator
