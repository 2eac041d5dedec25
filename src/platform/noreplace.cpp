#include "platform/noreplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

// The file has its new name beside the old one, which goes now. Where it
// cannot, the new one goes again and the file keeps the name it had, unless
// the old name no longer holds it (another program moved or removed it in
// between): then the new name is the only one the file has, and it stays.
// Where neither can be told, both names stay: no name goes that may be the
// file's last.
int dropOldName(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::unlinkat(fromFolder, from, 0) == 0)
        return 0;
    const int kept = errno;
    struct stat moved {
    };
    struct stat old {
    };
    if (::fstatat(toFolder, to, &moved, AT_SYMLINK_NOFOLLOW) != 0)
        return kept;
    if (::fstatat(fromFolder, from, &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : kept;
    if (!sameFile(old, moved))
        return 0;
    ::unlinkat(toFolder, to, 0);
    return kept;
}

} // namespace

int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int refused = errno;
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP)
        return refused;
    // The file system does not know the flag (a FUSE share, many network
    // file systems): a second name, which link() never makes over a taken
    // one, then the old one goes.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0)
        return dropOldName(fromFolder, from, toFolder, to);
    const int linkError = errno;
    if (!takesNoLink(linkError))
        return linkError;
    // No second name here: look, then move. Nothing else can be asked of
    // such a file system, and another program could take the name between
    // the two.
    struct stat st {
    };
    if (::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (::renameat(fromFolder, from, toFolder, to) == 0)
        return 0;
    return errno;
}

} // namespace platform
