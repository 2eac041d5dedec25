#include "platform/noreplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int refused = errno;
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP)
        return refused;
    // The file system does not know the flag: a second name, then the old one
    // goes, so the new name is never taken from another file.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        if (::unlinkat(fromFolder, from, 0) == 0)
            return 0;
        const int kept = errno;
        ::unlinkat(toFolder, to, 0);
        return kept;
    }
    const int linkError = errno;
    if (linkError == EEXIST || linkError == EXDEV)
        return linkError;
    // No hard links here either: look, then move. Another program could take
    // the name between the two.
    struct stat st {
    };
    if (::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (::renameat(fromFolder, from, toFolder, to) == 0)
        return 0;
    return errno;
}

} // namespace platform
