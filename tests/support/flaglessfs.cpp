// A file system that does not know RENAME_NOREPLACE, as a FUSE share and
// many network file systems do not, for the programs a test starts
// (LD_PRELOAD): renameat2() with that flag fails with EINVAL, as such a file
// system answers it. What its link() and unlink() do is told by:
//   FOLVANE_LINK_FAILS=<errno>          every linkat() fails so (a file
//                                       system without hard links: EPERM,
//                                       EOPNOTSUPP; a share that fails: EIO);
//   FOLVANE_OLD_NAME_TAKEN=1            once linkat() has made a second name,
//                                       another program removes the first one
//                                       before the caller can;
//   FOLVANE_UNLINK_FAILS=<errno>[:<n>]  the first n unlinkat() calls (one
//                                       unless said) fail so.
// Written for the tests; never part of the application.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace
{

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int told(const char *name)
{
    const char *value = ::getenv(name);
    return value ? std::atoi(value) : 0;
}

using unlinkat_fn = int (*)(int, const char *, int);

} // namespace

extern "C" {

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (const int fails = told("FOLVANE_LINK_FAILS")) {
        errno = fails;
        return -1;
    }
    const int made = real(fromFolder, from, toFolder, to, flags);
    if (made == 0 && told("FOLVANE_OLD_NAME_TAKEN"))
        next<unlinkat_fn>("unlinkat")(fromFolder, from, 0);
    return made;
}

int unlinkat(int folder, const char *path, int flags)
{
    static auto real = next<unlinkat_fn>("unlinkat");
    static int failed = 0;
    const char *fails = ::getenv("FOLVANE_UNLINK_FAILS");
    if (fails) {
        const char *count = strchr(fails, ':');
        if (failed < (count ? std::atoi(count + 1) : 1)) {
            ++failed;
            errno = std::atoi(fails);
            return -1;
        }
    }
    return real(folder, path, flags);
}
}
