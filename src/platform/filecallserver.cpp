#include "platform/filecallserver.h"

#include "platform/noreplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::filecall
{

namespace
{

namespace fc = platform::filecall;

constexpr int kMostLinks = 40;

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

class Call
{
public:
    Call(const fc::Request &request, const platform::MountTable &mounts, int root, fc::Channel &channel)
        : m_request(&request), m_mounts(mounts), m_root(root), m_channel(channel)
    {
        // The application takes every call to begin in the root's mount:
        // only another one is said.
        m_reported = m_root;
        m_granted = request.grantedMounts;
    }

    void serve(int attached)
    {
        const fc::Request &request = *m_request;
        fc::Done done;
        switch (request.op) {
        case fc::Op::Facts:
            facts(request.path, done);
            break;
        case fc::Op::FactsOf:
            factsOf(attached, done);
            break;
        case fc::Op::Open:
            open(request.path, done);
            return; // answered with its descriptor
        case fc::Op::List:
            list(request.path, done, false);
            break;
        case fc::Op::ListFacts:
            list(request.path, done, true);
            break;
        case fc::Op::Read:
            read(attached, done);
            break;
        case fc::Op::OpenForWriting:
            openForWriting(attached, done);
            break;
        case fc::Op::Rename:
            rename(done);
            break;
        case fc::Op::Remove:
            remove(request.path, done);
            break;
        case fc::Op::Canonical:
            canonical(request.path, done);
            break;
        case fc::Op::FactsEach:
        case fc::Op::OpenEach:
            each(request.op == fc::Op::OpenEach, done);
            break;
        case fc::Op::RenameEach:
            renameEach(done);
            break;
        case fc::Op::LookEach:
            lookEach(done);
            break;
        case fc::Op::Place:
            place(attached, done);
            break;
        case fc::Op::MakeFolders:
            makeFolders(request.path, done);
            break;
        case fc::Op::Room:
            room(request.path, done);
            break;
        }
        if (!m_alone)
            answer(done);
    }

private:
    // Where a walk ended: the folder that holds the last name, open for
    // looking names up in it only (O_PATH), and its path with every link
    // resolved.
    struct Place {
        Descriptor folder;
        std::string folderPath;
        std::string name; // "." for the folder itself
        int error = 0;
        bool gone = false;
    };

    void answer(const fc::Done &done, int fd = -1) { m_channel.done(done, fd); }

    // Says which mount the walk is in before it asks anything of it, and for
    // a mount of a share (any but the root's, on a walk) that the call was
    // not let into, waits for the application's word; false when that mount
    // is gone.
    bool enter(int mount, bool walking = true)
    {
        const std::vector<std::int32_t> &gone = m_request->goneMounts;
        if (mount >= 0 && std::find(gone.begin(), gone.end(), mount) != gone.end())
            return false;
        if (mount == m_reported)
            return true;
        m_reported = mount;
        const bool granted = std::find(m_granted.begin(), m_granted.end(), mount) != m_granted.end();
        // A placement handed over goes on alone: nobody gates it any more.
        const bool asks = walking && mount >= 0 && mount != m_root && !m_alone && !granted;
        // Asking for a mount lets go of what the call was let into.
        if (asks)
            m_granted.clear();
        switch (m_channel.entering(mount, asks)) {
        case fc::Channel::Word::Go:
            return true;
        case fc::Channel::Word::Alone:
            // A placement handed over meanwhile goes on alone.
            if (m_request->op != fc::Op::Place)
                return false;
            m_alone = true;
            return true;
        case fc::Channel::Word::Gone:
            break;
        }
        return false;
    }
    bool enterPath(const std::string &resolved)
    {
        return m_channel.mayLook(resolved) && enter(m_mounts.mountOf(resolved));
    }

    static std::vector<std::string> split(const std::string &path)
    {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= path.size()) {
            size_t slash = path.find('/', at);
            if (slash == std::string::npos)
                slash = path.size();
            if (slash > at)
                parts.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
        return parts;
    }

    static std::string joined(const std::string &folder, const std::string &name)
    {
        if (name == ".")
            return folder;
        return folder == "/" ? "/" + name : folder + "/" + name;
    }

    static std::string parentOf(const std::string &path)
    {
        const size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }

    // The walk below in two calls at most, where that is the same walk: no
    // folder on the way is a link (RESOLVE_NO_SYMLINKS) and no ".." is
    // taken, so the folder's path is its names as they stand, no link is
    // counted, and the mounts it goes through are those whose points lie on
    // that path. Each of them is said before anything is asked of it, as
    // the walk says them; the last one's point is reached from the root,
    // and the rest of the path within that mount alone (RESOLVE_NO_XDEV: a
    // mount the table did not know of yet fails it). Where a name on the way
    // is missing, or is no folder, or may not be looked into, the walk would
    // end there too; any other failure, and any other path, is left to the
    // walk, which answers as it always has.
    bool reachAtOnce(const std::deque<std::string> &names, Place &place)
    {
        static std::atomic<bool> kernelHasIt{true}; // openat2 (Linux 5.6)
        const std::vector<std::int32_t> &gone = m_request->goneMounts;
        if (!kernelHasIt || m_root < 0 || std::find(gone.begin(), gone.end(), m_root) != gone.end())
            return false;
        std::string folderPath = "/";
        for (const std::string &name : names) {
            if (name == "..")
                return false;
            if (name != ".")
                folderPath = joined(folderPath, name);
        }
        const std::vector<std::pair<int, std::string>> way = m_mounts.mountsOnTheWay(folderPath);
        if (way.empty() || way.front().first != m_root || !m_channel.mayLook(folderPath))
            return false;
        for (const auto &step : way)
            if (!enter(step.first)) {
                place.gone = true;
                return true;
            }
        const std::string &point = way.back().second;
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const auto openAt = [&how](int from, const std::string &path) {
            return Descriptor(int(::syscall(SYS_openat2, from, path.c_str(), &how, sizeof how)));
        };
        Descriptor folder;
        if (point == "/" || m_channel.everyMountKnown()) {
            // Within the root's mount alone; or, where every mount that may
            // lie on the way has been said and let in, through them.
            if (point == "/")
                how.resolve |= RESOLVE_NO_XDEV;
            folder = openAt(AT_FDCWD, folderPath);
        } else {
            folder = openAt(AT_FDCWD, point);
            how.resolve |= RESOLVE_NO_XDEV;
            if (folder.fd >= 0 && folderPath.size() > point.size())
                folder = openAt(folder.fd, folderPath.substr(point.size() + 1));
        }
        if (folder.fd < 0) {
            const int error = errno;
            if (error == ENOSYS)
                kernelHasIt = false;
            if (error != ENOENT && error != ENOTDIR && error != EACCES)
                return false;
            place.error = error;
            return true;
        }
        place.folder = std::move(folder);
        place.folderPath = std::move(folderPath);
        return true;
    }

    // Walks to the folder that holds the path's last name, one name at a
    // time, links resolved; `links` counts the links followed on the way.
    Place walk(const std::string &path, int &links)
    {
        Place place;
        std::deque<std::string> names;
        for (std::string &part : split(path))
            names.push_back(std::move(part));
        place.name = ".";
        if (!names.empty() && names.back() != "." && names.back() != "..") {
            place.name = names.back();
            names.pop_back();
        }
        const auto restart = [&place, this] {
            place.folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            place.folderPath = "/";
            return place.folder.fd >= 0 && enterPath("/");
        };
        if (path.empty() || path.front() != '/') {
            place.error = ENOENT;
            return place;
        }
        if (reachAtOnce(names, place))
            return place;
        if (!restart()) {
            place.gone = place.folder.fd >= 0;
            place.error = place.folder.fd >= 0 ? 0 : errno;
            return place;
        }
        while (!names.empty()) {
            const std::string name = std::move(names.front());
            names.pop_front();
            if (name == ".")
                continue;
            const bool up = name == "..";
            if (!m_channel.mayLook(up ? parentOf(place.folderPath) : joined(place.folderPath, name))) {
                place.gone = true;
                return place;
            }
            Descriptor next(::openat(place.folder.fd, name.c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC | (up ? 0 : O_NOFOLLOW)));
            if (next.fd < 0) {
                const int error = errno;
                std::string target(4096, '\0');
                const ssize_t length =
                    error == ENOTDIR || error == ELOOP
                        ? ::readlinkat(place.folder.fd, name.c_str(), target.data(), target.size())
                        : -1;
                if (length <= 0 || size_t(length) >= target.size()) {
                    place.error = error;
                    return place;
                }
                if (++links > kMostLinks) {
                    place.error = ELOOP;
                    return place;
                }
                target.resize(size_t(length));
                std::vector<std::string> parts = split(target);
                names.insert(names.begin(), parts.begin(), parts.end());
                if (target.front() == '/' && !restart()) {
                    place.gone = place.folder.fd >= 0;
                    place.error = place.folder.fd >= 0 ? 0 : errno;
                    return place;
                }
                continue;
            }
            place.folder = std::move(next);
            place.folderPath = up ? parentOf(place.folderPath) : joined(place.folderPath, name);
            if (!enterPath(place.folderPath)) {
                place.gone = true;
                return place;
            }
        }
        return place;
    }

    // Walks to what the path names, its last link followed when `follow`;
    // `own` gets what the path itself is (lstat), `reached` what the walk
    // ended on (what the path names, its last link followed or not): the
    // one look a name gets serves both.
    Place reach(const std::string &path, bool follow, struct statx *own = nullptr,
                struct statx *reached = nullptr)
    {
        int links = 0;
        std::string wanted = path;
        for (;;) {
            Place place = walk(wanted, links);
            if (place.error || place.gone)
                return place;
            struct statx info {
            };
            if (!enterPath(joined(place.folderPath, place.name))) {
                place.gone = true;
                return place;
            }
            // statx tells when the file was made too.
            if (::statx(place.folder.fd, place.name.c_str(), AT_SYMLINK_NOFOLLOW,
                        STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
                place.error = errno;
                return place;
            }
            if (own) {
                *own = info;
                own = nullptr;
            }
            if (reached)
                *reached = info;
            if (!follow || !S_ISLNK(info.stx_mode))
                return place;
            if (++links > kMostLinks) {
                place.error = ELOOP;
                return place;
            }
            std::string target(4096, '\0');
            const ssize_t length =
                ::readlinkat(place.folder.fd, place.name.c_str(), target.data(), target.size());
            if (length <= 0 || size_t(length) >= target.size()) {
                place.error = length < 0 ? errno : ENOENT;
                return place;
            }
            target.resize(size_t(length));
            wanted = target.front() == '/' ? target : joined(place.folderPath, target);
        }
    }

    static fc::Stat statOf(const struct stat &info)
    {
        fc::Stat s;
        s.mode = info.st_mode;
        s.size = info.st_size;
        s.device = info.st_dev;
        s.inode = info.st_ino;
        s.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        s.changedNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        return s;
    }

    static std::int64_t nanoseconds(const struct statx_timestamp &t)
    {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    static fc::Stat statOf(const struct statx &info)
    {
        fc::Stat s;
        s.mode = info.stx_mode;
        s.size = std::int64_t(info.stx_size);
        s.device = makedev(info.stx_dev_major, info.stx_dev_minor);
        s.inode = info.stx_ino;
        s.modifiedNs = nanoseconds(info.stx_mtime);
        s.changedNs = nanoseconds(info.stx_ctime);
        if (info.stx_mask & STATX_BTIME)
            s.bornNs = nanoseconds(info.stx_btime);
        return s;
    }

    static bool failed(const Place &place, fc::Done &done)
    {
        done.error = place.error;
        done.gone = place.gone;
        return place.error || place.gone;
    }

    bool follows() const { return !(m_request->flags & fc::noFollow); }

    void facts(const std::string &path, fc::Done &done)
    {
        struct statx own {
        }, info{};
        Place place = reach(path, follows(), &own, &info);
        done.isLink = S_ISLNK(own.stx_mode);
        if (done.isLink && place.error) {
            // A link whose target is not there: the link alone is.
            done.targetError = place.error;
            done.gone = place.gone;
            return;
        }
        if (failed(place, done))
            return;
        done.stat = statOf(info);
    }

    // Whether a call on the open file `fd` may go into its mount now; `done`
    // says why not.
    bool enterMountOf(int fd, fc::Done &done)
    {
        if (fd < 0) {
            done.error = EBADF;
            return false;
        }
        if (!m_channel.mayLook(fd) || !enter(platform::mountOfDescriptor(fd), false)) {
            done.gone = true;
            return false;
        }
        return true;
    }

    void factsOf(int fd, fc::Done &done)
    {
        struct stat info {
        };
        if (!enterMountOf(fd, done))
            return;
        if (::fstat(fd, &info) != 0) {
            done.error = errno;
            return;
        }
        done.stat = statOf(info);
    }

    static fc::Kind kindOf(mode_t mode)
    {
        return S_ISREG(mode)   ? fc::Kind::File
               : S_ISDIR(mode) ? fc::Kind::Folder
               : S_ISLNK(mode) ? fc::Kind::Link
                               : fc::Kind::Other;
    }

    // Opens `name` in `folder` for reading, its last link followed when
    // `follow`; `entry` gets the opened file's facts or the error, and the
    // descriptor is given only for a regular file.
    static Descriptor openIn(int folder, const char *name, fc::Entry &entry, bool follow = false)
    {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
        Descriptor file(
            ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
        struct stat info {
        };
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
            entry.ownError = errno;
            // A name made a link since it was looked at is told alone.
            if (entry.ownError == ELOOP)
                entry.kind = fc::Kind::Link;
            return {};
        }
        entry.own = statOf(info);
        entry.kind = kindOf(info.st_mode);
        if (!S_ISREG(info.st_mode))
            return {};
        const int flags = ::fcntl(file.fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
        return file;
    }

    // The folder `path` (its links followed), reached once and open for
    // looking names up in it, and `folderPath` its path with every link
    // resolved; none where it cannot be, `done` saying why.
    Descriptor reachFolder(const std::string &path, fc::Done &done, std::string &folderPath)
    {
        Place place = reach(path, true);
        if (failed(place, done))
            return {};
        Descriptor folder(::openat(place.folder.fd, place.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.fd < 0) {
            done.error = errno;
            return {};
        }
        folderPath = joined(place.folderPath, place.name);
        return folder;
    }

    // FactsEach and OpenEach: the folder is reached once, and each name is
    // looked at (and opened) there; a link is left to a call of its own,
    // which follows it wherever it leads.
    void each(bool opens, fc::Done &done)
    {
        std::string folderPath;
        const Descriptor folder = reachFolder(m_request->path, done, folderPath);
        if (folder.fd < 0)
            return;
        // Facts alone go in as few packets as hold them; an opened file in
        // a packet of its own, with its descriptor.
        std::vector<fc::Entry> facts;
        for (const std::string &name : m_request->names) {
            if (!enterPath(joined(folderPath, name)))
                continue;
            fc::Entry entry;
            entry.name = name;
            entry.hasFacts = true;
            struct stat info {
            };
            Descriptor file;
            if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.ownError = errno;
            } else {
                entry.own = statOf(info);
                entry.kind = kindOf(info.st_mode);
                if (opens && entry.kind != fc::Kind::Link)
                    file = openIn(folder.fd, name.c_str(), entry);
            }
            if (opens)
                m_channel.entries({entry}, std::exchange(file.fd, -1));
            else
                facts.push_back(std::move(entry));
        }
        if (!facts.empty())
            m_channel.entries(facts, -1);
    }

    // LookEach: the folder is reached once, and each name looked at there as
    // it is; a file that may be read is opened and closed here, so that no
    // descriptor of it goes to the asking process.
    void lookEach(fc::Done &done)
    {
        std::string folderPath;
        const Descriptor folder = reachFolder(m_request->path, done, folderPath);
        if (folder.fd < 0)
            return;
        const bool triesRead = m_request->flags & fc::readTried;
        std::vector<fc::Entry> looked;
        for (const std::string &name : m_request->names) {
            if (!enterPath(joined(folderPath, name)))
                continue;
            fc::Entry entry;
            entry.name = name;
            entry.hasFacts = true;
            struct statx info {
            };
            if (::statx(folder.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                        &info) != 0) {
                entry.ownError = errno;
            } else {
                entry.own = statOf(info);
                entry.kind = kindOf(info.stx_mode);
                if (triesRead && entry.kind != fc::Kind::Link && entry.kind != fc::Kind::Folder) {
                    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
                    const Descriptor file(::openat(
                        folder.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
                    entry.targetError = file.fd < 0 ? errno : 0;
                }
            }
            looked.push_back(std::move(entry));
        }
        if (!looked.empty())
            m_channel.entries(looked, -1);
    }

    void open(const std::string &path, fc::Done &done)
    {
        Place place = reach(path, follows());
        if (failed(place, done)) {
            answer(done);
            return;
        }
        fc::Entry opened;
        Descriptor file = openIn(place.folder.fd, place.name.c_str(), opened, follows());
        done.error = opened.ownError;
        done.stat = opened.own;
        // A probe's file is closed here, by whoever made the call.
        answer(done, (m_request->flags & fc::probeOnly) ? -1 : std::exchange(file.fd, -1));
    }

    void openForWriting(int fd, fc::Done &done)
    {
        if (!enterMountOf(fd, done))
            return;
        done.accessError = readLeaseRefusal(fd);
    }

    static fc::Kind kindOfEntry(unsigned char type)
    {
        switch (type) {
        case DT_REG:
            return fc::Kind::File;
        case DT_DIR:
            return fc::Kind::Folder;
        case DT_LNK:
            return fc::Kind::Link;
        case DT_UNKNOWN:
            return fc::Kind::Unknown;
        default:
            return fc::Kind::Other;
        }
    }

    void list(const std::string &path, fc::Done &done, bool withFacts)
    {
        Place place = reach(path, follows());
        if (failed(place, done))
            return;
        const std::string folderPath = joined(place.folderPath, place.name);
        Descriptor folder(::openat(place.folder.fd, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR *dir = folder.fd >= 0 ? ::fdopendir(folder.fd) : nullptr;
        if (!dir) {
            done.error = errno;
            return;
        }
        folder.fd = -1; // the listing owns it now
        std::vector<fc::Entry> entries;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                done.error = errno;
                break;
            }
            const std::string name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            fc::Entry listed;
            listed.name = name;
            listed.kind = kindOfEntry(entry->d_type);
            entries.push_back(std::move(listed));
        }
        if (withFacts)
            for (fc::Entry &listed : entries)
                factsOfEntry(::dirfd(dir), folderPath, listed);
        ::closedir(dir);
        if (!entries.empty())
            m_channel.entries(entries, -1);
    }

    // What a listed name is (lstat) and, for a link, what it leads to. A
    // name may be the point of another mount (a share mounted in the
    // folder): it is said before it is looked at, and a link is followed
    // as any path is, mounts said on the way.
    void factsOfEntry(int folder, const std::string &folderPath, fc::Entry &listed)
    {
        listed.hasFacts = true;
        const std::string path = joined(folderPath, listed.name);
        if (!enterPath(path)) {
            listed.ownError = EIO;
            return;
        }
        struct stat info {
        };
        if (::fstatat(folder, listed.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            listed.ownError = errno;
            return;
        }
        listed.own = statOf(info);
        if (!S_ISLNK(info.st_mode))
            return;
        const Place target = reach(path, true);
        if (target.gone) {
            listed.targetError = EIO;
        } else if (target.error) {
            listed.targetError = target.error;
        } else if (::fstatat(target.folder.fd, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            listed.targetError = errno;
        } else {
            listed.target = statOf(info);
        }
    }

    void read(int fd, fc::Done &done)
    {
        if (!enterMountOf(fd, done))
            return;
        // A piece at a time, each sent as it comes: the bytes are this
        // process's work while a slow share delivers them.
        std::string piece(size_t(fc::readPieceBytes), '\0');
        std::int64_t sent = 0;
        while (sent < m_request->length) {
            const size_t want =
                size_t(std::min<std::int64_t>(m_request->length - sent, std::int64_t(piece.size())));
            const ssize_t got = ::pread(fd, piece.data(), want, off_t(m_request->offset + sent));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                done.error = errno;
                return;
            }
            if (got == 0)
                break;
            m_channel.data(piece.data(), size_t(got));
            sent += got;
        }
    }

    static bool plainName(const std::string &name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    }

    // The last name of a path and the folder before it, when that name is a
    // plain one.
    static bool lastName(const std::string &path, std::string &folder, std::string &name)
    {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 >= path.size())
            return false;
        folder = path.substr(0, slash);
        name = path.substr(slash + 1);
        return plainName(name);
    }

    void rename(fc::Done &done)
    {
        int links = 0;
        Place from = walk(m_request->path, links);
        if (failed(from, done))
            return;
        // A new name in the same folder (a renaming's every step) needs no
        // second walk.
        std::string fromFolder, fromName, toFolder, toName;
        const bool oneFolder = lastName(m_request->path, fromFolder, fromName) &&
                               lastName(m_request->target, toFolder, toName) && fromFolder == toFolder;
        Place to;
        if (!oneFolder) {
            to = walk(m_request->target, links);
            if (failed(to, done))
                return;
            toName = to.name;
        }
        const int toFolderFd = oneFolder ? from.folder.fd : to.folder.fd;
        // A file system that does not know RENAME_NOREPLACE (NFS) is given
        // the same promise another way.
        if (m_request->flags & fc::noReplace)
            done.error = platform::renameNoReplace(from.folder.fd, from.name.c_str(), toFolderFd,
                                                   toName.c_str(), &done.targetError);
        else if (::renameat(from.folder.fd, from.name.c_str(), toFolderFd, toName.c_str()) != 0)
            done.error = errno;
    }

    // The folder is reached once, and every step made there, each answered
    // as it is made: should one not return, the steps before it are known.
    void renameEach(fc::Done &done)
    {
        const std::vector<std::string> &names = m_request->names;
        if (names.size() % 2 != 0) {
            done.error = EINVAL;
            return;
        }
        std::string folderPath;
        const Descriptor folder = reachFolder(m_request->path, done, folderPath);
        if (folder.fd < 0)
            return;
        for (size_t k = 0; k < names.size(); k += 2) {
            fc::Entry step;
            step.name = names[k];
            step.hasFacts = true; // the answer is the errno alone
            // A step stays in its folder: a name that would lead elsewhere
            // is no name of it.
            step.ownError = plainName(names[k]) && plainName(names[k + 1])
                                ? platform::renameNoReplace(folder.fd, names[k].c_str(), folder.fd,
                                                            names[k + 1].c_str(), &step.targetError)
                                : EINVAL;
            m_channel.entries({step}, -1);
        }
    }

    void remove(const std::string &path, fc::Done &done)
    {
        struct statx own {
        };
        Place place = reach(path, false, &own);
        if (failed(place, done))
            return;
        if (S_ISDIR(own.stx_mode)) {
            done.error = EISDIR;
            return;
        }
        if (::unlinkat(place.folder.fd, place.name.c_str(), 0) != 0)
            done.error = errno;
    }

    // Whether the application let this call go while it places a file: it
    // ended the conversation without handing the placement over. Looked at
    // after each call that may have waited on the target's share.
    bool abandoned() { return !m_alone && m_channel.abandoned(m_alone); }

    // Ends an abandoned placement, its work name removed: the application
    // said the output could not be saved.
    [[noreturn]] void giveUp(int folder, const std::string &work)
    {
        if (!work.empty())
            ::unlinkat(folder, work.c_str(), 0);
        m_channel.endAbandoned();
        std::abort(); // the channel's end does not return
    }

    static std::string randomTag()
    {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        unsigned char bytes[8] = {};
        if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
            for (unsigned char &b : bytes)
                b = static_cast<unsigned char>(std::rand());
        std::string tag;
        for (const unsigned char b : bytes)
            tag += digits[b % 36];
        return tag;
    }

    // Gives `name` in `from` the first of the request's names that takes it:
    // 0, or the errno (EEXIST: every name was taken, EXDEV: another file
    // system). `placed` gets the name it took; `kept` (where given) why
    // `from` still stands beside it (0: it does not).
    int rename(int fromFolder, const std::string &from, std::string &placed, int *kept = nullptr)
    {
        if (kept)
            *kept = 0;
        int links = 0;
        int error = EEXIST;
        for (const std::string &candidate : m_request->names) {
            Place to = walk(candidate, links);
            if (abandoned())
                giveUp(fromFolder, m_work);
            if (to.gone)
                return -1;
            if (to.error)
                return to.error;
            if (m_request->flags & fc::noReplace) {
                int oldNameKept = 0;
                error = platform::renameNoReplace(fromFolder, from.c_str(), to.folder.fd, to.name.c_str(),
                                                  &oldNameKept);
                // The share refused to remove the work name (or it may be
                // another program's by now): the file has its new name beside
                // it, on any share. It is in place under this name; the work
                // name, ours, goes with the leftovers.
                if (oldNameKept != 0) {
                    error = 0;
                    if (kept)
                        *kept = oldNameKept;
                }
            } else {
                error = ::renameat(fromFolder, from.c_str(), to.folder.fd, to.name.c_str()) == 0 ? 0 : errno;
            }
            if (error == 0) {
                placed = candidate;
                return 0;
            }
            if (error != EEXIST || !(m_request->flags & fc::noReplace))
                return error;
        }
        return error;
    }

    void place(int source, fc::Done &done)
    {
        int links = 0;
        Place from = walk(m_request->path, links);
        if (failed(from, done))
            return;
        std::string placed;
        int kept = 0;
        int error = rename(from.folder.fd, from.name, placed, &kept);
        if (error == EXDEV) {
            // Read from the file itself unless a descriptor came with it:
            // the caller holds none of a file that may by now lie in the
            // target's folder.
            Descriptor opened;
            if (source < 0)
                opened = Descriptor(
                    ::openat(from.folder.fd, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            error = placeCopy(source >= 0 ? source : opened.fd, placed);
            done.copied = error == 0;
        }
        if (error < 0)
            done.gone = true;
        else
            done.error = error;
        done.text = placed;
        // Handed over: nobody else removes the source once it is copied or
        // could not be placed. A name the placement left beside the file
        // stays: it could not be removed a moment ago, or it may be another
        // program's file by now.
        if (m_alone && kept == 0)
            ::unlinkat(from.folder.fd, from.name.c_str(), 0);
    }

    // The copy of the file open as `source` beside the first name, then
    // given its name: 0 or an errno, -1 when the target's mount is gone.
    int placeCopy(int source, std::string &placed)
    {
        int links = 0;
        struct stat info {
        };
        if (source < 0 || ::fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
            return EBADF;
        Place to = walk(m_request->names.front(), links);
        if (abandoned())
            giveUp(-1, {});
        if (to.gone)
            return -1;
        if (to.error)
            return to.error;
        Descriptor out;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            m_work = m_request->workPrefix + randomTag() + m_request->workSuffix;
            // 0666: the kernel applies the umask, as for any new file.
            out = Descriptor(
                ::openat(to.folder.fd, m_work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            error = out.fd >= 0 ? 0 : errno;
            if (abandoned())
                giveUp(to.folder.fd, out.fd >= 0 ? m_work : std::string());
        }
        if (error) {
            m_work.clear();
            return error;
        }
        error = copyInto(source, out.fd, to.folder.fd, info.st_size);
        if (error == 0) {
            placed.clear();
            error = rename(to.folder.fd, m_work, placed);
        }
        if (error != 0)
            ::unlinkat(to.folder.fd, m_work.c_str(), 0);
        m_work.clear();
        return error;
    }

    // The bytes of `source` into `out` a piece at a time (each read counts
    // as this process's work while the share takes the bytes), synced and
    // given the mode and dates: 0 or an errno.
    int copyInto(int source, int out, int folder, std::int64_t size)
    {
        std::string piece(size_t(256 * 1024), '\0');
        std::int64_t at = 0;
        for (;;) {
            const ssize_t got = ::pread(source, piece.data(), piece.size(), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(out, piece.data() + done, size_t(got - done));
                if (abandoned())
                    giveUp(folder, m_work);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return put < 0 ? errno : EIO;
                done += put;
            }
            at += got;
        }
        if (at != size)
            return EIO;
        const auto timeOf = [](std::int64_t ns) {
            return ns == fc::keepTime ? timespec{0, UTIME_OMIT}
                                      : timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
        };
        const timespec times[2] = {timeOf(m_request->accessedNs), timeOf(m_request->modifiedNs)};
        int error = 0;
        if (::fsync(out) != 0 && errno != EINVAL && errno != EROFS)
            error = errno;
        else if (::fchmod(out, m_request->mode) != 0)
            error = errno;
        else if (::futimens(out, times) != 0)
            error = errno;
        if (abandoned())
            giveUp(folder, m_work);
        return error;
    }

    // Each missing folder from the top down; one made meanwhile by another
    // program counts as made.
    void makeFolders(const std::string &path, fc::Done &done)
    {
        std::string made;
        for (const std::string &part : split(path)) {
            made += '/' + part;
            int links = 0;
            Place place = walk(made, links);
            if (!place.error && !place.gone && !enterPath(joined(place.folderPath, place.name)))
                place.gone = true;
            if (failed(place, done))
                return;
            if (::mkdirat(place.folder.fd, place.name.c_str(), 0777) != 0 && errno != EEXIST) {
                done.error = errno;
                return;
            }
        }
        struct stat info {
        };
        Place place = reach(path, true);
        if (failed(place, done))
            return;
        if (::fstatat(place.folder.fd, place.name.c_str(), &info, 0) != 0)
            done.error = errno;
        else if (!S_ISDIR(info.st_mode))
            done.error = ENOTDIR;
    }

    void room(const std::string &path, fc::Done &done)
    {
        Place place = reach(path, true);
        if (failed(place, done))
            return;
        const Descriptor folder(::openat(place.folder.fd, place.name.c_str(), O_PATH | O_CLOEXEC));
        struct stat info {
        };
        if (folder.fd < 0 || ::fstat(folder.fd, &info) != 0) {
            done.error = errno;
            return;
        }
        done.stat = statOf(info);
        if (::faccessat(place.folder.fd, place.name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            done.accessError = errno;
        struct statfs space {
        };
        if (::fstatfs(folder.fd, &space) == 0)
            done.freeBytes =
                std::int64_t(space.f_bavail) * std::int64_t(space.f_frsize ? space.f_frsize : space.f_bsize);
    }

    void canonical(const std::string &path, fc::Done &done)
    {
        Place place = reach(path, true);
        if (failed(place, done))
            return;
        done.text = joined(place.folderPath, place.name);
    }

    const fc::Request *m_request;
    const platform::MountTable &m_mounts;
    int m_root; // the root's mount, which every walk enters
    fc::Channel &m_channel;
    int m_reported = -2;
    std::vector<std::int32_t> m_granted; // the mounts the call was let into
    // A placement the application handed over: finished, never answered.
    bool m_alone = false;
    std::string m_work; // the work name being written, in the target's folder
};

} // namespace

int readLeaseRefusal(int fd)
{
    // A read lease is refused with EAGAIN exactly while the file is open for
    // writing somewhere.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return errno;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return 0;
}

void serve(const Request &request, int attached, const MountTable &mounts, int root, Channel &channel)
{
    Call(request, mounts, root, channel).serve(attached);
}

} // namespace platform::filecall
