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
//
// Only descriptors of regular files are looked at; everything else reads as
// it would. Written for the tests; never part of the application.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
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
    return release && *release && access(release, F_OK) == 0;
}

// Whether a read of `length` bytes of `fd` from `offset` meets the failing
// part of a failing file.
bool fails(int fd, off_t offset, size_t length)
{
    const char *text = getenv("FOLVANE_FAIL_READS");
    if (!text || !*text || length == 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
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
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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
    }
    errno = EIO;
    return -1;
}

} // namespace

extern "C" {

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

} // extern "C"
