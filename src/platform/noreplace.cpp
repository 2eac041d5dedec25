#include "platform/noreplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Whether a link() that failed so says that this file system, or this file,
// takes no second name, where a rename may still be made: a folder, a
// file system without hard links (vfat, some SMB shares), a file of another
// owner where the system protects hard links, a file with as many names as
// it may have. Some FUSE file systems answer a link they do not make with
// EROFS; one that is read-only indeed refuses the rename alike.
bool takesNoLink(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EROFS;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What `name` names now (its device and number in `now`), or with an empty
// `name` the file open as `folder`: 0, or the errno. A share may answer a
// look from what it kept of the last one (FUSE, NFS, SMB keep it for a
// while), when another program may have put another file there since: the
// look asks the share itself where it can.
int lookNow(int folder, const char *name, struct stat &now)
{
    const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
    struct statx seen {
    };
    if (::statx(folder, name, flags | AT_STATX_FORCE_SYNC, STATX_INO, &seen) == 0) {
        now = {};
        now.st_dev = makedev(seen.stx_dev_major, seen.stx_dev_minor);
        now.st_ino = seen.stx_ino;
        return 0;
    }
    if (errno != ENOSYS)
        return errno;
    return ::fstatat(folder, name, &now, flags) == 0 ? 0 : errno;
}

class Held
{
public:
    explicit Held(int fd) : m_fd(fd) {}
    ~Held()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Removes `name` while it still names the file `was` (as a look at that name
// saw it): 0, or why it stays (EEXIST: it names another file now, or may;
// ENOENT: nothing is there). Another program could still put a file there
// between the look and the removal; no call closes that gap.
int removeIfStill(int folder, const char *name, const std::optional<struct stat> &was)
{
    struct stat now {
    };
    if (const int error = lookNow(folder, name, now))
        return error;
    if (!was || !sameFile(now, *was))
        return EEXIST;
    return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

// The file has its new name beside the old one, whose file is held open
// since before the link (`held`: so its number cannot go to another file
// meanwhile); the old name goes now, if it still names that file. Where it
// cannot, the new one goes again, on the same terms, and the file keeps the
// name it had, unless the old name no longer holds it (another program
// removed it in between): then the new name is the only one the file has,
// and it stays. A name that may be another file's by now stays, and so does
// the file's last: the file keeps both names then.
int dropOldName(int fromFolder, const char *from, int toFolder, const char *to, const struct stat &held,
                const std::optional<struct stat> &linked, int *oldNameKept)
{
    const auto kept = [oldNameKept](int why) {
        if (oldNameKept)
            *oldNameKept = why;
        return why == EEXIST ? EBUSY : why;
    };
    struct stat now {
    };
    if (const int error = lookNow(fromFolder, from, now))
        return error == ENOENT ? 0 : kept(error);
    if (!sameFile(now, held))
        return kept(EEXIST);
    if (::unlinkat(fromFolder, from, 0) == 0)
        return 0;
    const int failed = errno;
    if (failed == ENOENT)
        return 0;
    const int again = removeIfStill(toFolder, to, linked);
    return again == 0 || again == ENOENT ? failed : kept(failed);
}

} // namespace

int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to, int *oldNameKept)
{
    if (oldNameKept)
        *oldNameKept = 0;
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int refused = errno;
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP)
        return refused;
    // The file system does not know the flag (a FUSE share, many network
    // file systems): a second name, which link() never makes over a taken
    // one, then the old one goes, as long as it is still the file's. What
    // the old name names is held from before the link, by the name alone
    // (O_PATH opens nothing on the share).
    const Held held(::openat(fromFolder, from, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat heldFile {
    };
    if (held.fd() < 0)
        return errno;
    if (const int error = lookNow(held.fd(), "", heldFile))
        return error;
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        struct stat seen {
        };
        std::optional<struct stat> linked;
        if (lookNow(toFolder, to, seen) == 0)
            linked = seen;
        return dropOldName(fromFolder, from, toFolder, to, heldFile, linked, oldNameKept);
    }
    const int linkError = errno;
    if (!takesNoLink(linkError))
        return linkError;
    // No second name here: look, then move. Nothing else can be asked of
    // such a file system, and another program could take the name between
    // the two.
    struct stat st {
    };
    if (lookNow(toFolder, to, st) == 0)
        return EEXIST;
    if (::renameat(fromFolder, from, toFolder, to) == 0)
        return 0;
    return errno;
}

} // namespace platform
