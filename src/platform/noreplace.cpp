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
// while), when another program may have put another file there since: with
// `ofTheShare`, the look asks the share itself where it can, which takes a
// call to the share.
int lookNow(int folder, const char *name, struct stat &now, bool ofTheShare = true)
{
    const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
    struct statx seen {
    };
    if (::statx(folder, name, flags | (ofTheShare ? AT_STATX_FORCE_SYNC : 0), STATX_INO, &seen) == 0) {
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

// Whether `name` names the file `was` (as a look at it saw it): 0, or why
// not (EEXIST: it names another file now; else the errno of the look,
// ENOENT where nothing is there). Asked of the share itself where
// `ofTheShare`. Another program could still put a file there between the
// look and what is done to the name next; no call closes that gap.
int stillNames(int folder, const char *name, const struct stat &was, bool ofTheShare)
{
    struct stat now {
    };
    if (const int error = lookNow(folder, name, now, ofTheShare))
        return error;
    return sameFile(now, was) ? 0 : EEXIST;
}

// The file has its new name beside the old one, whose file is held open
// since before the link (`held`: so its number cannot go to another file
// meanwhile); the old name goes now, if it still names that file. Where it
// cannot, the file keeps both names: the new one is never taken back, as
// another program may put its file under the old name at any moment, the
// removal of the new one then leaving the file no name at all. A look at
// the old name once more says which: gone (another program removed it), the
// file has its new name alone, and that is a rename made; another file's,
// the line says so.
//
// Whether a look can tell files apart, the new name shows: on a share that
// numbers its names rather than its files (two names of one file show
// different numbers), a name may show the number it had whatever file
// another program put under it. There the look at the old name asks only
// what this system already knows (a file put there through this mount):
// asking the share itself would tell no more, and the call it takes leaves
// the old name longer for another program to put a file under before it is
// removed. Where the old name cannot be removed there, nothing tells whether
// it still holds the file, and the line says that too.
int dropOldName(int fromFolder, const char *from, const struct stat &held,
                const std::optional<struct stat> &linked, int *oldNameKept)
{
    const auto kept = [oldNameKept](int why) {
        if (oldNameKept)
            *oldNameKept = why;
        why &= ~kNamesNotToldApart;
        return why == EEXIST ? EBUSY : why;
    };
    const bool toldApart = linked && sameFile(*linked, held);
    const bool perName = linked && !toldApart;
    if (const int why = stillNames(fromFolder, from, held, !perName))
        return why == ENOENT ? 0 : kept(why);
    if (::unlinkat(fromFolder, from, 0) == 0)
        return 0;
    const int failed = errno;
    if (failed == ENOENT)
        return 0;
    if (!toldApart)
        return kept(perName ? failed | kNamesNotToldApart : failed);
    if (const int why = stillNames(fromFolder, from, held, true))
        return why == ENOENT ? 0 : kept(why == EEXIST ? EEXIST : failed);
    return kept(failed);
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
        // What the new name shows this system knows from the link itself.
        // Where that is the held file, the share tells files apart, and what
        // it says itself counts: another program may have put its file there
        // at once through another of its clients.
        struct stat seen {
        };
        std::optional<struct stat> linked;
        if (lookNow(toFolder, to, seen, false) == 0) {
            linked = seen;
            if (sameFile(seen, heldFile)) {
                const int error = lookNow(toFolder, to, seen);
                if (error == 0 && !sameFile(seen, heldFile))
                    return EEXIST; // the file keeps its old name alone
                if (error != 0)
                    linked.reset();
            }
        }
        return dropOldName(fromFolder, from, heldFile, linked, oldNameKept);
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
