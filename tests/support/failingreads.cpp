// A share that fails, for the programs a test starts (LD_PRELOAD): reads of
// a file whose path holds FOLVANE_FAIL_READS, reaching past byte
// FOLVANE_FAIL_READS_AT (65536 unless set), fail as the disk or share
// below them would.
//
// FOLVANE_FAIL_READS_MODE:
//   "eio" (or unset)  the read fails with EIO, as a share that gave up does;
//   "stall"           the read does not return, as on a share whose server
//                     went away. Such a reader cannot be ended either: it
//                     starts a process that traces it, so that once killed
//                     it stays unreaped by its parent, as a reader asleep in
//                     the file system stays until the read returns. Once
//                     the file FOLVANE_FAIL_READS_RELEASE exists, the tracer
//                     lets it go and the read fails with EIO. Once a
//                     stalled reader is held so, the file of that name with
//                     ".stalled" added is made.
//   "asleep"          as "stall", but its reader ends when killed, as one
//                     waiting on a page of a share's file in the page cache
//                     does (the share holds the read that fills it).
//
// FOLVANE_FAIL_CALLS says which calls on such a file fail so:
//   "read" (or unset) its reads past the byte above;
//   "open"            its open() too (an open for looking names up, O_PATH,
//                     is not one);
//   "all"             every call on it, as on a share whose server went away:
//                     looking its name up (an open of any kind, openat2 too),
//                     stat, statx, access and reading its link, listing it,
//                     its open() and its reads. A path is
//                     such a file's when it holds the text, so a folder whose
//                     name holds it stops answering too, and every file in it.
//   "output"          every call of "all", and every call that changes what
//                     such a path holds, as on an output folder of a share
//                     whose server went away: making a file (open with
//                     O_CREAT), writing, syncing, setting its mode or dates,
//                     renaming, linking, removing, making a folder. Once
//                     released, the share answers again: a stalled call is
//                     made after all, and so is every later one.
// A failing call that is no read fails with EIO, or stalls as above.
//
// Only descriptors of regular files are looked at for reads; everything else
// reads as it would. Written for the tests; never part of the application.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace
{
using read_fn = ssize_t (*)(int, void *, size_t);
using pread_fn = ssize_t (*)(int, void *, size_t, off_t);
using readv_fn = ssize_t (*)(int, const struct iovec *, int);

void pauseBriefly()
{
    const timespec step{0, 50 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

bool released()
{
    const char *release = getenv("FOLVANE_FAIL_READS_RELEASE");
    // Not through access(), which this library watches itself.
    return release && *release && syscall(SYS_faccessat, AT_FDCWD, release, F_OK, 0) == 0;
}

// Whether a read of `length` bytes of `fd` from `offset` meets the failing
// part of a failing file.
bool fails(int fd, off_t offset, size_t length)
{
    const char *text = getenv("FOLVANE_FAIL_READS");
    if (!text || !*text || length == 0)
        return false;
    struct stat info;
    if (syscall(SYS_fstat, fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    if (!strstr(path, text))
        return false;
    const char *at = getenv("FOLVANE_FAIL_READS_AT");
    const long long from = at && *at ? atoll(at) : 65536;
    return static_cast<long long>(offset) + static_cast<long long>(length) > from;
}

// Tells the test that a stalled reader is held now.
void sayStalled()
{
    const char *release = getenv("FOLVANE_FAIL_READS_RELEASE");
    if (!release || !*release)
        return;
    char marker[PATH_MAX];
    snprintf(marker, sizeof marker, "%s.stalled", release);
    // Past the open() of this file, which may fail itself.
    const int fd = int(syscall(SYS_openat, AT_FDCWD, marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd >= 0)
        close(fd);
}

// A tracer that holds this process unreaped once it is killed, until the
// release file exists (or ten minutes have passed: a test that forgot to
// release it leaves nothing behind for long).
void startHolder()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const pid_t reader = getpid();
    const pid_t holder = fork();
    if (holder != 0)
        return;
    if (ptrace(PTRACE_SEIZE, reader, nullptr, nullptr) != 0)
        _exit(1);
    sayStalled();
    for (int turn = 0; turn < 12000 && !released(); ++turn)
        pauseBriefly();
    _exit(0);
}

ssize_t failed()
{
    const char *mode = getenv("FOLVANE_FAIL_READS_MODE");
    if (mode && strcmp(mode, "stall") == 0) {
        startHolder();
        while (!released())
            pauseBriefly();
    } else if (mode && strcmp(mode, "asleep") == 0) {
        sayStalled();
        while (!released())
            pauseBriefly();
    }
    errno = EIO;
    return -1;
}

// Which calls fail: 0 reads only, 1 open() too, 2 every call, 3 every call
// and every change (an output folder's share).
int failingCalls()
{
    const char *calls = getenv("FOLVANE_FAIL_CALLS");
    if (calls && strcmp(calls, "output") == 0)
        return 3;
    if (calls && strcmp(calls, "all") == 0)
        return 2;
    if (calls && strcmp(calls, "open") == 0)
        return 1;
    return 0;
}

// Whether a call of the kind (1 an open(), 2 any other) on the path named
// by `dirfd` and `name` fails.
bool callFails(int dirfd, const char *name, int kind)
{
    const char *text = getenv("FOLVANE_FAIL_READS");
    if (!text || !*text || !name || failingCalls() < kind)
        return false;
    char path[2 * PATH_MAX];
    if (name[0] == '/' || dirfd == AT_FDCWD) {
        snprintf(path, sizeof path, "%s", name);
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, path, PATH_MAX);
        if (n <= 0)
            return false;
        path[n] = '\0';
        if (*name) {
            strncat(path, "/", sizeof path - strlen(path) - 1);
            strncat(path, name, sizeof path - strlen(path) - 1);
        }
    }
    return strstr(path, text) != nullptr;
}

// Whether a call found failing is made after all: on an output folder's
// share, once it answers again. It has stalled as a failing call does.
bool madeAfterStall()
{
    const bool output = failingCalls() == 3 && released();
    if (output)
        return true;
    failed();
    return failingCalls() == 3;
}

// Whether a change of the kind a call makes (3: only on an output folder's
// share) on the path named by `dirfd` and `name` stalls and then fails.
bool changeFails(int dirfd, const char *name)
{
    return callFails(dirfd, name, 3) && !madeAfterStall();
}

// The kind of an open with these flags: a look-up alone is no open().
int openKind(int flags)
{
    return (flags & O_PATH) ? 2 : 1;
}

template <typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    static auto real = next<int (*)(const char *, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = va_arg(args, mode_t);
    va_end(args);
    if (callFails(AT_FDCWD, path, openKind(flags)) && !madeAfterStall())
        return -1;
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    static auto real = next<int (*)(const char *, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = va_arg(args, mode_t);
    va_end(args);
    if (callFails(AT_FDCWD, path, openKind(flags)) && !madeAfterStall())
        return -1;
    return real(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    static auto real = next<int (*)(int, const char *, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = va_arg(args, mode_t);
    va_end(args);
    if (callFails(dirfd, path, openKind(flags)) && !madeAfterStall())
        return -1;
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    static auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = va_arg(args, mode_t);
    va_end(args);
    if (callFails(dirfd, path, openKind(flags)) && !madeAfterStall())
        return -1;
    return real(dirfd, path, flags, mode);
}

// Calls made by their number: openat2 reaches a folder in one call, statx
// and renameat2 name a path too.
long syscall(long number, ...)
{
    static auto real = next<long (*)(long, ...)>("syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(args, long);
    va_end(args);
    const auto path = [&a](int at) { return reinterpret_cast<const char *>(a[at]); };
    if (number == SYS_openat2) {
        const auto *how = reinterpret_cast<const struct open_how *>(a[2]);
        if (callFails(int(a[0]), path(1), how ? openKind(int(how->flags)) : 2) && !madeAfterStall())
            return -1;
    } else if (number == SYS_statx) {
        if (callFails(int(a[0]), path(1), 2) && !madeAfterStall())
            return -1;
    } else if (number == SYS_renameat2) {
        if (changeFails(int(a[0]), path(1)) || changeFails(int(a[2]), path(3)))
            return -1;
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int stat(const char *path, struct stat *info)
{
    static auto real = next<int (*)(const char *, struct stat *)>("stat");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return -1;
    return real(path, info);
}

int stat64(const char *path, struct stat64 *info)
{
    static auto real = next<int (*)(const char *, struct stat64 *)>("stat64");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return -1;
    return real(path, info);
}

int lstat64(const char *path, struct stat64 *info)
{
    static auto real = next<int (*)(const char *, struct stat64 *)>("lstat64");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return -1;
    return real(path, info);
}

int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *info)
{
    static auto real = next<int (*)(int, const char *, int, unsigned, struct statx *)>("statx");
    if (callFails(dirfd, path, 2) && !madeAfterStall())
        return -1;
    return real(dirfd, path, flags, mask, info);
}

int access(const char *path, int mode)
{
    static auto real = next<int (*)(const char *, int)>("access");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return -1;
    return real(path, mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    static auto real = next<int (*)(int, const char *, int, int)>("faccessat");
    if (callFails(dirfd, path, 2) && !madeAfterStall())
        return -1;
    return real(dirfd, path, mode, flags);
}

DIR *opendir(const char *path)
{
    static auto real = next<DIR *(*)(const char *)>("opendir");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return nullptr;
    return real(path);
}

int lstat(const char *path, struct stat *info)
{
    static auto real = next<int (*)(const char *, struct stat *)>("lstat");
    if (callFails(AT_FDCWD, path, 2) && !madeAfterStall())
        return -1;
    return real(path, info);
}

int fstatat(int dirfd, const char *path, struct stat *info, int flags)
{
    static auto real = next<int (*)(int, const char *, struct stat *, int)>("fstatat");
    if (callFails(dirfd, path, 2) && !madeAfterStall())
        return -1;
    return real(dirfd, path, info, flags);
}

int fstatat64(int dirfd, const char *path, struct stat64 *info, int flags)
{
    static auto real = next<int (*)(int, const char *, struct stat64 *, int)>("fstatat64");
    if (callFails(dirfd, path, 2) && !madeAfterStall())
        return -1;
    return real(dirfd, path, info, flags);
}

int fstat(int fd, struct stat *info)
{
    static auto real = next<int (*)(int, struct stat *)>("fstat");
    if (callFails(fd, "", 2) && !madeAfterStall())
        return -1;
    return real(fd, info);
}

int fstat64(int fd, struct stat64 *info)
{
    static auto real = next<int (*)(int, struct stat64 *)>("fstat64");
    if (callFails(fd, "", 2) && !madeAfterStall())
        return -1;
    return real(fd, info);
}

ssize_t readlinkat(int dirfd, const char *path, char *buffer, size_t size)
{
    static auto real = next<ssize_t (*)(int, const char *, char *, size_t)>("readlinkat");
    if (callFails(dirfd, path, 2) && !madeAfterStall())
        return -1;
    return real(dirfd, path, buffer, size);
}

ssize_t read(int fd, void *buffer, size_t length)
{
    static read_fn next;
    if (!next)
        next = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && fails(fd, at, length))
        return failed();
    return next(fd, buffer, length);
}

ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    static pread_fn next;
    if (!next)
        next = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
    if (fails(fd, offset, length))
        return failed();
    return next(fd, buffer, length, offset);
}

ssize_t pread64(int fd, void *buffer, size_t length, off_t offset)
{
    static pread_fn next;
    if (!next)
        next = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread64"));
    if (fails(fd, offset, length))
        return failed();
    return next(fd, buffer, length, offset);
}

ssize_t readv(int fd, const struct iovec *parts, int count)
{
    static readv_fn next;
    if (!next)
        next = reinterpret_cast<readv_fn>(dlsym(RTLD_NEXT, "readv"));
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += parts[i].iov_len;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && fails(fd, at, length))
        return failed();
    return next(fd, parts, count);
}

// The changes an output folder's share stalls ("output").

ssize_t write(int fd, const void *buffer, size_t length)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (failingCalls() == 3 && changeFails(fd, ""))
        return -1;
    return real(fd, buffer, length);
}

ssize_t pwrite(int fd, const void *buffer, size_t length, off_t offset)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (failingCalls() == 3 && changeFails(fd, ""))
        return -1;
    return real(fd, buffer, length, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t length, off_t offset)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    if (failingCalls() == 3 && changeFails(fd, ""))
        return -1;
    return real(fd, buffer, length, offset);
}

int fsync(int fd)
{
    static auto real = next<int (*)(int)>("fsync");
    if (changeFails(fd, ""))
        return -1;
    return real(fd);
}

int fdatasync(int fd)
{
    static auto real = next<int (*)(int)>("fdatasync");
    if (changeFails(fd, ""))
        return -1;
    return real(fd);
}

int fchmod(int fd, mode_t mode)
{
    static auto real = next<int (*)(int, mode_t)>("fchmod");
    if (changeFails(fd, ""))
        return -1;
    return real(fd, mode);
}

int futimens(int fd, const struct timespec times[2])
{
    static auto real = next<int (*)(int, const struct timespec[2])>("futimens");
    if (changeFails(fd, ""))
        return -1;
    return real(fd, times);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    if (changeFails(fromFolder, from) || changeFails(toFolder, to))
        return -1;
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (changeFails(fromFolder, from) || changeFails(toFolder, to))
        return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

int rename(const char *from, const char *to)
{
    static auto real = next<int (*)(const char *, const char *)>("rename");
    if (changeFails(AT_FDCWD, from) || changeFails(AT_FDCWD, to))
        return -1;
    return real(from, to);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (changeFails(fromFolder, from) || changeFails(toFolder, to))
        return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

int unlinkat(int dirfd, const char *path, int flags)
{
    static auto real = next<int (*)(int, const char *, int)>("unlinkat");
    if (changeFails(dirfd, path))
        return -1;
    return real(dirfd, path, flags);
}

int unlink(const char *path)
{
    static auto real = next<int (*)(const char *)>("unlink");
    if (changeFails(AT_FDCWD, path))
        return -1;
    return real(path);
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    static auto real = next<int (*)(int, const char *, mode_t)>("mkdirat");
    if (changeFails(dirfd, path))
        return -1;
    return real(dirfd, path, mode);
}

int mkdir(const char *path, mode_t mode)
{
    static auto real = next<int (*)(const char *, mode_t)>("mkdir");
    if (changeFails(AT_FDCWD, path))
        return -1;
    return real(path, mode);
}

} // extern "C"
