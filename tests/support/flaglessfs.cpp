// A file system that does not know RENAME_NOREPLACE, as a FUSE share and
// many network file systems do not, for the programs a test starts
// (LD_PRELOAD): renameat2() with that flag fails with EINVAL, as such a file
// system answers it. What its link() and unlink() do is told by:
//   FOLVANE_LINK_FAILS=<errno>          every linkat() fails so (a file
//                                       system without hard links: EPERM,
//                                       EOPNOTSUPP; a share that fails: EIO);
//   FOLVANE_LINK_FAILS_FOR=name:<name>  with FOLVANE_LINK_FAILS, only a link
//                                       from a name whose last part is
//                                       <name> fails so (begins with it,
//                                       where it ends in '*'): a share that
//                                       refuses one file another name;
//   FOLVANE_OLD_NAME_TAKEN=1            once linkat() has made a second name,
//                                       another program removes the first one
//                                       before the caller can;
//   FOLVANE_OLD_NAME_REPLACED=1         once linkat() has made a second name,
//                                       another program puts a file of its
//                                       own ("theirs") under the first one;
//   FOLVANE_NEW_NAME_REPLACED=1         once linkat() has made a second name,
//                                       another program puts a file of its
//                                       own ("theirs") under it, while what
//                                       the share kept of that name (with
//                                       FOLVANE_CACHED_LOOKS) is the file
//                                       linked;
//   FOLVANE_NUMBER_PER_NAME=1           the names of one file show different
//                                       inode numbers, as on some FUSE
//                                       shares: each name, and a descriptor
//                                       opened by it, keeps its own number
//                                       while it names the same file;
//   FOLVANE_NUMBER_PER_NAME=2           as 1, and a name shows its number
//                                       whatever file it names, as a FUSE
//                                       share that leaves numbers to its
//                                       library shows a file that another
//                                       client put under a name it knows;
//   FOLVANE_UNLINK_FAILS=<errno>[:<n>]  the first n unlinkat() calls (one
//                                       unless said) fail so;
//   FOLVANE_UNLINK_FAILS_FOR=<inode>    with FOLVANE_UNLINK_FAILS, every
//                                       removal of a name of the file of
//                                       that number fails so, however many,
//                                       and no other: a share that refuses
//                                       to remove one file's names; with
//                                       "name:<name>", every removal of a
//                                       name whose last part is <name>
//                                       (begins with it, where it ends in
//                                       '*');
//   FOLVANE_UNLINK_STALLS=<path>        with FOLVANE_UNLINK_FAILS_FOR, a
//                                       removal it names does not return, as
//                                       on a share that stopped answering:
//                                       the process makes the file <path>
//                                       and waits until it is killed;
//   FOLVANE_OPEN_FAILS=<errno>          with FOLVANE_OPEN_FAILS_FOR=name:
//                                       <name>, every open() of a name whose
//                                       last part is <name> (begins with it,
//                                       where it ends in '*') fails so, an
//                                       open that only looks names up
//                                       (O_PATH) aside: a file the share does
//                                       not let this user read (EACCES);
//   FOLVANE_REFUSED_NAME_REPLACED=1     with FOLVANE_UNLINK_FAILS, another
//                                       program has put a file of its own
//                                       ("theirs") under a name just before
//                                       its removal is refused;
//   FOLVANE_REFUSED_NAME_REPLACED=2     as 1, but right after the caller's
//                                       next look at the name once its
//                                       removal was refused, as another
//                                       program's file arrives a moment
//                                       later;
//   FOLVANE_CACHED_LOOKS=1              a look at a name (fstatat(), statx())
//                                       answers what the name showed when
//                                       this process first opened or looked
//                                       at it, as a share that keeps what its
//                                       names showed for a while answers,
//                                       unless statx() is asked to bypass
//                                       that (AT_STATX_FORCE_SYNC);
//   FOLVANE_STOP_AFTER_LINK_TO=<name>   the share stops answering once
//                                       linkat() has made a name whose last
//                                       part is <name> (begins with it, where
//                                       it ends in '*'): the process says
//                                       "ready" on its standard output and
//                                       waits until it is killed.
// Written for the tests; never part of the application.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// What a name adds to the inode numbers it shows (FOLVANE_NUMBER_PER_NAME):
// its last part's bytes, hashed.
unsigned long numberOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    unsigned long hash = 5381;
    for (const char *c = slash ? slash + 1 : path; *c; ++c)
        hash = hash * 33 + (unsigned char)*c;
    return (hash & 0xffff) << 32;
}

// The names the descriptors opened by this process were opened by.
unsigned long g_openedAs[1024];

// The number a file numbered `real` shows under a name that adds `name`
// (FOLVANE_NUMBER_PER_NAME).
unsigned long shownNumber(unsigned long real, unsigned long name)
{
    switch (told("FOLVANE_NUMBER_PER_NAME")) {
    case 0:
        return real;
    case 2:
        return name ? name | 1 : real;
    default:
        return real ^ name;
    }
}

// What the name a look asks by adds to the number (FOLVANE_NUMBER_PER_NAME):
// `path`'s, or where it is empty, that of the name the descriptor `folder`
// was opened by.
unsigned long numberAsked(int folder, const char *path)
{
    if (*path)
        return numberOf(path);
    return folder >= 0 && folder < 1024 ? g_openedAs[folder] : 0;
}

// Another program's file under `path` in `folder`, put there as a share
// takes it: whatever the name held goes.
void putTheirs(int folder, const char *path)
{
    next<unlinkat_fn>("unlinkat")(folder, path, 0);
    const int theirs = next<int (*)(int, const char *, int, ...)>("openat")(
        folder, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (theirs >= 0) {
        if (write(theirs, "theirs", 6) != 6)
            abort();
        close(theirs);
    }
}

// What names showed when they were first opened or looked at
// (FOLVANE_CACHED_LOOKS), by the folder they were asked in and their path.
struct Cached {
    int folder;
    char path[512];
    struct stat info;
};
Cached g_cached[64];
int g_cachedCount = 0;

using fstatat_fn = int (*)(int, const char *, struct stat *, int);

// A name whose removal was refused, under which another program puts its
// file once the caller has looked at it (FOLVANE_REFUSED_NAME_REPLACED=2).
struct Refused {
    int folder = -1;
    char path[512] = {};
};
Refused g_refused;

void refusedNameLookedAt(int folder, const char *path)
{
    if (g_refused.folder == -1 || folder != g_refused.folder || !path || strcmp(path, g_refused.path) != 0)
        return;
    g_refused.folder = -1;
    putTheirs(folder, path);
}

// The look at `path` that the share kept, the first look made now where it
// kept none; nullptr where it keeps none.
const Cached *cachedLook(int folder, const char *path, int flags)
{
    if (!told("FOLVANE_CACHED_LOOKS") || !path || !*path || strlen(path) >= sizeof(Cached::path))
        return nullptr;
    for (int i = 0; i < g_cachedCount; ++i)
        if (g_cached[i].folder == folder && strcmp(g_cached[i].path, path) == 0)
            return &g_cached[i];
    if (g_cachedCount == 64)
        return nullptr;
    Cached &look = g_cached[g_cachedCount];
    if (next<fstatat_fn>("fstatat")(folder, path, &look.info, flags & AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    look.folder = folder;
    strcpy(look.path, path);
    return &g_cached[g_cachedCount++];
}

// Whether the last part of `path` is `name`, or begins with it where it
// ends in '*'.
bool namedLike(const char *path, const char *name)
{
    const char *slash = strrchr(path, '/');
    const char *last = slash ? slash + 1 : path;
    const size_t length = strlen(name);
    return length > 0 && name[length - 1] == '*' ? strncmp(last, name, length - 1) == 0
                                                 : strcmp(last, name) == 0;
}

// Whether the share stops answering once `path` is made
// (FOLVANE_STOP_AFTER_LINK_TO).
bool stopsAfterLinkTo(const char *path)
{
    const char *name = ::getenv("FOLVANE_STOP_AFTER_LINK_TO");
    return name && namedLike(path, name);
}

// Whether the removal of `path` in `folder` is one that
// FOLVANE_UNLINK_FAILS_FOR (`only`) refuses.
bool refusedHere(int folder, const char *path, const char *only)
{
    if (strncmp(only, "name:", 5) == 0)
        return namedLike(path, only + 5);
    struct stat info;
    return next<fstatat_fn>("fstatat")(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_ino == std::strtoull(only, nullptr, 10);
}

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
    const char *only = ::getenv("FOLVANE_LINK_FAILS_FOR");
    if (const int fails = told("FOLVANE_LINK_FAILS");
        fails && (!only || (strncmp(only, "name:", 5) == 0 && namedLike(from, only + 5)))) {
        errno = fails;
        return -1;
    }
    const int made = real(fromFolder, from, toFolder, to, flags);
    if (made == 0 && stopsAfterLinkTo(to)) {
        if (write(STDOUT_FILENO, "ready\n", 6) != 6)
            abort();
        for (;;)
            pause();
    }
    if (made == 0 && told("FOLVANE_NEW_NAME_REPLACED")) {
        cachedLook(toFolder, to, AT_SYMLINK_NOFOLLOW);
        putTheirs(toFolder, to);
    }
    if (made == 0 && told("FOLVANE_OLD_NAME_REPLACED"))
        putTheirs(fromFolder, from);
    else if (made == 0 && told("FOLVANE_OLD_NAME_TAKEN"))
        next<unlinkat_fn>("unlinkat")(fromFolder, from, 0);
    return made;
}

int openat(int folder, const char *path, int flags, ...)
{
    static auto real = next<int (*)(int, const char *, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE) {
        va_list more;
        va_start(more, flags);
        mode = va_arg(more, mode_t);
        va_end(more);
    }
    const char *only = ::getenv("FOLVANE_OPEN_FAILS_FOR");
    if (const int fails = told("FOLVANE_OPEN_FAILS");
        fails && only && strncmp(only, "name:", 5) == 0 && !(flags & O_PATH) && namedLike(path, only + 5)) {
        errno = fails;
        return -1;
    }
    const int fd = real(folder, path, flags, mode);
    if (fd >= 0 && fd < 1024)
        g_openedAs[fd] = numberOf(path);
    if (fd >= 0)
        cachedLook(folder, path, flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0);
    return fd;
}

int openat64(int folder, const char *path, int flags, ...) __attribute__((alias("openat")));

int fstatat(int folder, const char *path, struct stat *info, int flags)
{
    static auto real = next<fstatat_fn>("fstatat");
    const Cached *kept = cachedLook(folder, path, flags);
    if (kept)
        *info = kept->info;
    const int looked = kept ? 0 : real(folder, path, info, flags);
    if (looked == 0)
        info->st_ino = shownNumber(info->st_ino, numberAsked(folder, path));
    refusedNameLookedAt(folder, path);
    return looked;
}

// On a 64-bit system a struct stat64 is a struct stat.
static_assert(sizeof(struct stat64) == sizeof(struct stat));
int fstatat64(int folder, const char *path, struct stat64 *info, int flags)
{
    return fstatat(folder, path, reinterpret_cast<struct stat *>(info), flags);
}

int fstat(int fd, struct stat *info)
{
    static auto real = next<int (*)(int, struct stat *)>("fstat");
    const int looked = real(fd, info);
    if (looked == 0 && fd >= 0 && fd < 1024)
        info->st_ino = shownNumber(info->st_ino, g_openedAs[fd]);
    return looked;
}

int fstat64(int fd, struct stat64 *info)
{
    return fstat(fd, reinterpret_cast<struct stat *>(info));
}

int statx(int folder, const char *path, int flags, unsigned int mask, struct statx *info)
{
    static auto real = next<int (*)(int, const char *, int, unsigned int, struct statx *)>("statx");
    const bool byName = *path != '\0';
    const Cached *kept = byName && !(flags & AT_STATX_FORCE_SYNC) ? cachedLook(folder, path, flags) : nullptr;
    const int looked = real(folder, path, flags, mask, info);
    refusedNameLookedAt(folder, path);
    if (looked != 0)
        return looked;
    if (kept) {
        info->stx_dev_major = major(kept->info.st_dev);
        info->stx_dev_minor = minor(kept->info.st_dev);
        info->stx_ino = kept->info.st_ino;
    }
    info->stx_ino = shownNumber(info->stx_ino, numberAsked(folder, path));
    return 0;
}

int unlinkat(int folder, const char *path, int flags)
{
    static auto real = next<unlinkat_fn>("unlinkat");
    static int failed = 0;
    const char *fails = ::getenv("FOLVANE_UNLINK_FAILS");
    if (const char *only = ::getenv("FOLVANE_UNLINK_FAILS_FOR"); fails && only) {
        if (refusedHere(folder, path, only)) {
            if (const char *stalls = ::getenv("FOLVANE_UNLINK_STALLS")) {
                const int marker = next<int (*)(int, const char *, int, ...)>("openat")(
                    AT_FDCWD, stalls, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (marker >= 0)
                    close(marker);
                for (;;)
                    pause();
            }
            errno = std::atoi(fails);
            return -1;
        }
        return real(folder, path, flags);
    }
    if (fails) {
        const char *count = strchr(fails, ':');
        if (failed < (count ? std::atoi(count + 1) : 1)) {
            ++failed;
            if (told("FOLVANE_REFUSED_NAME_REPLACED") == 1) {
                putTheirs(folder, path);
            } else if (told("FOLVANE_REFUSED_NAME_REPLACED") == 2 && strlen(path) < sizeof g_refused.path) {
                g_refused.folder = folder;
                strcpy(g_refused.path, path);
            }
            errno = std::atoi(fails);
            return -1;
        }
    }
    return real(folder, path, flags);
}
}
