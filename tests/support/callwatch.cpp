// A watch on the calls the test's own process makes on a folder that stands
// for a share (LD_PRELOAD into the test executable): every call that names
// a path in FOLVANE_WATCH_FOLDER (or the folder itself), or acts on a
// descriptor open on one, is written as a line to FOLVANE_WATCH_LOG, with
// the thread and the stack that made it, so that a test fails on any call
// the application makes there in its own threads rather than through its
// file-call helper. Programs the process starts are not watched: the
// preload is taken out of the environment they inherit.
//
// A descriptor of a file there must not even pass through the process: one
// received (recvmsg) or sent on (sendmsg) is written as a call too, and so
// is a close, fcntl, dup or seek of one, whose wait on a server that
// answers nothing no kill could end.
//
// Only what a process can ask of a file system through the C library's
// exported functions is seen (the library's own calls inside fopen or
// opendir are not, so those are watched themselves); a path is compared as
// given, or as the kernel names a descriptor. A child between its fork and
// its exec is a process of its own, and not watched either.
// Written for the tests; never part of the application.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

// Stands in front of C library functions: each wrapper has the name of the real function, finds
// that one through dlsym, and hands the path or descriptor to look() before forwarding the call;
// recvmsg looks afterwards. look() turns its input into a path, tests it against the watched
// folder and has note() append a record with the stack. The constructor fills the folder, log name
// and process id and switches the watch on last; until then the wrappers merely forward. Later
// these values are just read, while g_writing orders the records of several threads and t_inside
// keeps a thread from recording its own logging.
char g_folder[PATH_MAX];
size_t g_folderLength = 0;
char g_log[PATH_MAX];
// Stays false when the environment names no folder or log, or one too long to hold; the preload
// then changes nothing but the route of the calls.
bool g_on = false;
// The process that was started. After a fork getpid() differs from it, which is how look()
// recognises a child. It is also the thread number of the main thread, which note() uses for its
// label.
pid_t g_pid = 0;
pthread_mutex_t g_writing = PTHREAD_MUTEX_INITIALIZER;
// Set while a thread is inside look(). Taking a stack may itself call wrapped functions; without
// the flag that would start a second record, and locking g_writing again in the same thread would
// hang. Being thread-local, it does not hide calls made by other threads meanwhile.
thread_local bool t_inside = false;

// Runs when the library is loaded, before main(). Calls made by the loader or by constructors that
// run earlier are forwarded without a record, since g_on is still false.
__attribute__((constructor)) void startWatch()
{
    const char *folder = getenv("FOLVANE_WATCH_FOLDER");
    const char *log = getenv("FOLVANE_WATCH_LOG");
    // The strict comparisons leave room for the terminating zero, so the two strcpy calls below
    // stay within their arrays.
    if (folder && *folder && log && *log && strlen(folder) < sizeof g_folder && strlen(log) < sizeof g_log) {
        strcpy(g_folder, folder);
        g_folderLength = strlen(g_folder);
        // inFolder() expects a slash or the end right after the folder's name, so a trailing slash
        // would make it miss the paths below: "/mnt/share/" becomes "/mnt/share". A lone "/" is
        // kept.
        while (g_folderLength > 1 && g_folder[g_folderLength - 1] == '/')
            g_folder[--g_folderLength] = '\0';
        strcpy(g_log, log);
        g_pid = getpid();
        // The first stack taken loads the unwinder, which is better done
        // here than inside a watched call of some thread.
        void *frame[1];
        backtrace(frame, 1);
        // Comes last, after the folder, log and process id are in place, because the wrappers test
        // this flag first.
        g_on = true;
    }
    // The programs this one starts are not watched.
    unsetenv("LD_PRELOAD");
}

// A common start is not enough; the next character must end the name or begin a child. With
// "/mnt/share" watched, "/mnt/share/a" matches and "/mnt/shared" does not. Reading that character
// stays inside the string, since the comparison has already matched that many. The test is on text
// alone: ".." and symbolic links are not resolved.
bool inFolder(const char *path)
{
    return path && strncmp(path, g_folder, g_folderLength) == 0 &&
           (path[g_folderLength] == '\0' || path[g_folderLength] == '/');
}

// The path a descriptor (and a name in it) stands for, as the kernel names it.
bool pathOf(int dirfd, const char *name, char *path, size_t size)
{
    // An absolute name makes the descriptor irrelevant, as it does for the kernel in the calls
    // ending in "at".
    if (name && name[0] == '/') {
        snprintf(path, size, "%s", name);
        return true;
    }
    // A relative name without a folder descriptor belongs to the current directory, so that is
    // where the path starts.
    if (dirfd == AT_FDCWD) {
        if (!getcwd(path, size))
            return false;
    } else {
        char link[64];
        // Linux keeps a link for each open descriptor there, and its target is the path. Sockets
        // and pipes give a text such as "socket:[123]", which does not start with the watched
        // folder and so drops out later.
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        // The call goes through syscall() to get past the readlinkat wrapper below. One byte is
        // held back because readlinkat does not terminate its result.
        const long n = syscall(SYS_readlinkat, AT_FDCWD, link, path, size - 1);
        // A descriptor that is not open has no link, so nothing is recorded and the real call is
        // left to report the error.
        if (n <= 0)
            return false;
        path[n] = '\0';
    }
    // An empty name means the descriptor itself, which is how lookAtDescriptor() asks. Otherwise
    // the name is joined to the folder: "/mnt/share" and "a.txt" give "/mnt/share/a.txt".
    if (name && *name) {
        // strncat's limit counts the characters added without the terminator, hence the 1 taken
        // off the remaining space in both calls.
        strncat(path, "/", size - strlen(path) - 1);
        strncat(path, name, size - strlen(path) - 1);
    }
    return true;
}

// One record at a time, so that two threads' stacks do not mix.
void note(const char *call, const char *path)
{
    pthread_mutex_lock(&g_writing);
    // Opened anew for each record. O_APPEND puts the text at the end, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile. Here and below the raw numbers avoid the
    // wrappers for open, write and close in this same library.
    const int fd = int(syscall(SYS_openat, AT_FDCWD, g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    // If the log cannot be opened, the record is dropped and the watched call still goes ahead;
    // the watch does not make the program's calls fail.
    if (fd >= 0) {
        const long thread = syscall(SYS_gettid);
        char line[PATH_MAX + 128];
        // On Linux the first thread's number equals the process id, which is what marks the main
        // thread here.
        const int n = snprintf(line, sizeof line, "%s %s (thread %ld%s)\n", call, path, thread,
                               thread == g_pid ? ", the main thread" : "");
        // snprintf returns the length it would have liked to write, not what it stored. With a
        // PATH_MAX of 4096 the line holds 4224 bytes, so a wanted length of 5000 is cut to 4223,
        // leaving out the terminator; an error counts as 0.
        const size_t length = n < 0 ? 0 : size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
        syscall(SYS_write, fd, line, length);
        void *frames[32];
        // Takes at most 32 frames, so the outermost callers of a deeper stack are missing from the
        // record.
        const int depth = backtrace(frames, 32);
        // Writes straight to the descriptor, unlike backtrace_symbols, which allocates memory for
        // its strings. That matters inside a call that may come from any place in the program.
        backtrace_symbols_fd(frames, depth, fd);
        // An empty line ends the record, so a reader of the log can split it there.
        syscall(SYS_write, fd, "\n", size_t(1));
        syscall(SYS_close, fd);
    }
    pthread_mutex_unlock(&g_writing);
}

// Looks at a call on `name` in `dirfd`.
void look(const char *call, int dirfd, const char *name)
{
    // Leaves early when the watch is off, when this thread is already making a record, or when
    // this is a forked child. The child's copy of g_writing could have been locked by another
    // thread at the fork, so it must not get as far as note().
    if (!g_on || t_inside || getpid() != g_pid)
        return;
    t_inside = true;
    // Twice PATH_MAX, so that a folder's path and a name joined to it both fit.
    char path[2 * PATH_MAX];
    if (pathOf(dirfd, name, path, sizeof path) && inFolder(path))
        note(call, path);
    // Cleared on the way out whether or not a record was made; the early return above happens
    // before it is set.
    t_inside = false;
}
// For calls that take a path without a folder descriptor; a relative one is resolved against the
// current directory.
void lookAt(const char *call, const char *path)
{
    look(call, AT_FDCWD, path);
}
void lookAtDescriptor(const char *call, int fd)
{
    // Negative descriptors are left out for two reasons: anonymous mappings pass -1, and AT_FDCWD
    // is itself negative and would be read as the current directory.
    if (fd >= 0)
        look(call, fd, "");
}

// RTLD_NEXT searches the libraries loaded after this one, so it finds the C library's function. A
// lookup by the ordinary order could return the wrapper itself, which would then call itself
// without end.
template <typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Writes a whole wrapper from a signature. params serves both as the parameter list and in the
// type of the function pointer, and args is the parenthesised list passed on. The real function is
// looked up at the first call and kept in a static, whose initialisation C++ makes safe between
// threads. The look comes before the real call, so a call that then blocks has already been
// recorded.
#define PATH_CALL(ret, name, params, args, path)                                                             \
    ret name params                                                                                          \
    {                                                                                                        \
        static auto real = next<ret(*) params>(#name);                                                       \
        lookAt(#name, path);                                                                                 \
        return real args;                                                                                    \
    }
// As above, for calls that take a folder descriptor with the name. An empty name, as used with
// AT_EMPTY_PATH, is resolved to the descriptor's own path.
#define AT_CALL(ret, name, params, args, dirfd, path)                                                        \
    ret name params                                                                                          \
    {                                                                                                        \
        static auto real = next<ret(*) params>(#name);                                                       \
        look(#name, dirfd, path);                                                                            \
        return real args;                                                                                    \
    }
// For calls on an open descriptor. Looking first is essential for close: afterwards the number has
// no path any more, or already belongs to another file.
#define FD_CALL(ret, name, params, args, fd)                                                                 \
    ret name params                                                                                          \
    {                                                                                                        \
        static auto real = next<ret(*) params>(#name);                                                       \
        lookAtDescriptor(#name, fd);                                                                         \
        return real args;                                                                                    \
    }
// The mode is passed only with flags that make a file.
#define MODE_OF(flags)                                                                                       \
    mode_t mode = 0;                                                                                         \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                             \
        va_list list;                                                                                        \
        va_start(list, flags);                                                                               \
        mode = va_arg(list, mode_t);                                                                         \
        va_end(list);                                                                                        \
    }
// A separate macro because the mode is a variable argument, which PATH_CALL cannot pass on.
// Reading an argument that was not given is undefined, so the mode stays 0 unless the flags call
// for one; the real function gets it either way and ignores it without such flags. O_TMPFILE
// consists of several bits, one of them shared with O_DIRECTORY, so it is compared as a whole.
#define OPEN_CALL(name)                                                                                      \
    int name(const char *path, int flags, ...)                                                               \
    {                                                                                                        \
        static auto real = next<int (*)(const char *, int, ...)>(#name);                                     \
        MODE_OF(flags)                                                                                       \
        lookAt(#name, path);                                                                                 \
        return real(path, flags, mode);                                                                      \
    }
// The same for openat, where the name is resolved against the folder descriptor.
#define OPENAT_CALL(name)                                                                                    \
    int name(int dirfd, const char *path, int flags, ...)                                                    \
    {                                                                                                        \
        static auto real = next<int (*)(int, const char *, int, ...)>(#name);                                \
        MODE_OF(flags)                                                                                       \
        look(#name, dirfd, path);                                                                            \
        return real(dirfd, path, flags, mode);                                                               \
    }

extern "C" {

// Every exported name needs its own wrapper, since a program may be linked to either the plain or
// the 64 form; the names ending in _2 are what glibc's fortified headers call. A function added to
// this list must repeat the library's exact signature. For symlink it is the new link that is
// looked at, because the target is merely text stored in it.
OPEN_CALL(open)
OPEN_CALL(open64)
OPENAT_CALL(openat)
OPENAT_CALL(openat64)
PATH_CALL(int, __open_2, (const char *path, int flags), (path, flags), path)
PATH_CALL(int, __open64_2, (const char *path, int flags), (path, flags), path)
AT_CALL(int, __openat_2, (int dirfd, const char *path, int flags), (dirfd, path, flags), dirfd, path)
AT_CALL(int, __openat64_2, (int dirfd, const char *path, int flags), (dirfd, path, flags), dirfd, path)
PATH_CALL(FILE *, fopen, (const char *path, const char *how), (path, how), path)
PATH_CALL(FILE *, fopen64, (const char *path, const char *how), (path, how), path)
PATH_CALL(FILE *, freopen, (const char *path, const char *how, FILE *stream), (path, how, stream), path)
PATH_CALL(FILE *, freopen64, (const char *path, const char *how, FILE *stream), (path, how, stream), path)
PATH_CALL(int, creat, (const char *path, mode_t mode), (path, mode), path)
PATH_CALL(int, creat64, (const char *path, mode_t mode), (path, mode), path)
PATH_CALL(int, stat, (const char *path, struct stat *info), (path, info), path)
PATH_CALL(int, stat64, (const char *path, struct stat64 *info), (path, info), path)
PATH_CALL(int, lstat, (const char *path, struct stat *info), (path, info), path)
PATH_CALL(int, lstat64, (const char *path, struct stat64 *info), (path, info), path)
AT_CALL(int, fstatat, (int dirfd, const char *path, struct stat *info, int flags), (dirfd, path, info, flags),
        dirfd, path)
AT_CALL(int, fstatat64, (int dirfd, const char *path, struct stat64 *info, int flags),
        (dirfd, path, info, flags), dirfd, path)
AT_CALL(int, statx, (int dirfd, const char *path, int flags, unsigned mask, struct statx *info),
        (dirfd, path, flags, mask, info), dirfd, path)
PATH_CALL(int, access, (const char *path, int mode), (path, mode), path)
PATH_CALL(int, euidaccess, (const char *path, int mode), (path, mode), path)
PATH_CALL(int, eaccess, (const char *path, int mode), (path, mode), path)
AT_CALL(int, faccessat, (int dirfd, const char *path, int mode, int flags), (dirfd, path, mode, flags), dirfd,
        path)
PATH_CALL(int, statfs, (const char *path, struct statfs *info), (path, info), path)
PATH_CALL(int, statfs64, (const char *path, struct statfs64 *info), (path, info), path)
PATH_CALL(int, statvfs, (const char *path, struct statvfs *info), (path, info), path)
PATH_CALL(int, statvfs64, (const char *path, struct statvfs64 *info), (path, info), path)
PATH_CALL(DIR *, opendir, (const char *path), (path), path)
PATH_CALL(int, mkdir, (const char *path, mode_t mode), (path, mode), path)
AT_CALL(int, mkdirat, (int dirfd, const char *path, mode_t mode), (dirfd, path, mode), dirfd, path)
PATH_CALL(int, rmdir, (const char *path), (path), path)
PATH_CALL(int, symlink, (const char *target, const char *path), (target, path), path)
AT_CALL(int, symlinkat, (const char *target, int dirfd, const char *path), (target, dirfd, path), dirfd, path)
PATH_CALL(int, unlink, (const char *path), (path), path)
AT_CALL(int, unlinkat, (int dirfd, const char *path, int flags), (dirfd, path, flags), dirfd, path)
PATH_CALL(int, remove, (const char *path), (path), path)
PATH_CALL(int, chdir, (const char *path), (path), path)
PATH_CALL(int, chmod, (const char *path, mode_t mode), (path, mode), path)
AT_CALL(int, fchmodat, (int dirfd, const char *path, mode_t mode, int flags), (dirfd, path, mode, flags),
        dirfd, path)
AT_CALL(int, utimensat, (int dirfd, const char *path, const struct timespec times[2], int flags),
        (dirfd, path, times, flags), dirfd, path)
PATH_CALL(int, truncate, (const char *path, off_t length), (path, length), path)
PATH_CALL(int, truncate64, (const char *path, off64_t length), (path, length), path)
PATH_CALL(ssize_t, readlink, (const char *path, char *buffer, size_t size), (path, buffer, size), path)
AT_CALL(ssize_t, readlinkat, (int dirfd, const char *path, char *buffer, size_t size),
        (dirfd, path, buffer, size), dirfd, path)
PATH_CALL(char *, realpath, (const char *path, char *resolved), (path, resolved), path)
PATH_CALL(char *, canonicalize_file_name, (const char *path), (path), path)
PATH_CALL(int, inotify_add_watch, (int fd, const char *path, uint32_t mask), (fd, path, mask), path)
PATH_CALL(ssize_t, getxattr, (const char *path, const char *name, void *value, size_t size),
          (path, name, value, size), path)
PATH_CALL(ssize_t, lgetxattr, (const char *path, const char *name, void *value, size_t size),
          (path, name, value, size), path)

int rename(const char *from, const char *to)
{
    // The calls with two names are written out by hand, since the macros look at a single one.
    static auto real = next<int (*)(const char *, const char *)>("rename");
    // Both ends are looked at, because a move into or out of the folder names it on one side. A
    // rename within the folder gives two records.
    lookAt("rename", from);
    lookAt("rename", to);
    return real(from, to);
}
int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    // Each name goes with its own folder descriptor; swapping them would resolve a relative name
    // in the wrong place.
    look("renameat", fromFolder, from);
    look("renameat", toFolder, to);
    return real(fromFolder, from, toFolder, to);
}
int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    // An exported function of its own, so the renameat wrapper does not cover it. The flags are
    // passed on unchanged and play no part in the look.
    static auto real = next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    look("renameat2", fromFolder, from);
    look("renameat2", toFolder, to);
    return real(fromFolder, from, toFolder, to, flags);
}
int link(const char *from, const char *to)
{
    static auto real = next<int (*)(const char *, const char *)>("link");
    // A hard link touches the existing file as well as the new name, so both are looked at.
    lookAt("link", from);
    lookAt("link", to);
    return real(from, to);
}
int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    // As with renameat, the two names are resolved separately, each against its own descriptor.
    look("linkat", fromFolder, from);
    look("linkat", toFolder, to);
    return real(fromFolder, from, toFolder, to, flags);
}

// The path is asked from the kernel at each call, and no table of open files is kept. A descriptor
// is therefore recognised however the process came by it, including one that was inherited or
// duplicated. A read in small pieces gives a record for each piece.
FD_CALL(ssize_t, read, (int fd, void *buffer, size_t size), (fd, buffer, size), fd)
FD_CALL(ssize_t, pread, (int fd, void *buffer, size_t size, off_t at), (fd, buffer, size, at), fd)
FD_CALL(ssize_t, pread64, (int fd, void *buffer, size_t size, off64_t at), (fd, buffer, size, at), fd)
FD_CALL(ssize_t, readv, (int fd, const struct iovec *parts, int count), (fd, parts, count), fd)
FD_CALL(ssize_t, preadv, (int fd, const struct iovec *parts, int count, off_t at), (fd, parts, count, at), fd)
FD_CALL(ssize_t, writev, (int fd, const struct iovec *parts, int count), (fd, parts, count), fd)
FD_CALL(ssize_t, write, (int fd, const void *buffer, size_t size), (fd, buffer, size), fd)
FD_CALL(ssize_t, pwrite, (int fd, const void *buffer, size_t size, off_t at), (fd, buffer, size, at), fd)
FD_CALL(ssize_t, pwrite64, (int fd, const void *buffer, size_t size, off64_t at), (fd, buffer, size, at), fd)
FD_CALL(int, fstat, (int fd, struct stat *info), (fd, info), fd)
FD_CALL(int, fstat64, (int fd, struct stat64 *info), (fd, info), fd)
FD_CALL(int, fstatfs, (int fd, struct statfs *info), (fd, info), fd)
FD_CALL(int, fstatvfs, (int fd, struct statvfs *info), (fd, info), fd)
FD_CALL(int, fsync, (int fd), (fd), fd)
FD_CALL(int, fdatasync, (int fd), (fd), fd)
FD_CALL(int, ftruncate, (int fd, off_t length), (fd, length), fd)
FD_CALL(int, ftruncate64, (int fd, off64_t length), (fd, length), fd)
FD_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode), fd)
FD_CALL(int, fchdir, (int fd), (fd), fd)
FD_CALL(int, futimens, (int fd, const struct timespec times[2]), (fd, times), fd)
FD_CALL(DIR *, fdopendir, (int fd), (fd), fd)
// A stream's reads, and a mapping's, are made inside the library: the
// stream or mapping made on such a descriptor is what is seen.
FD_CALL(FILE *, fdopen, (int fd, const char *how), (fd, how), fd)
FD_CALL(void *, mmap, (void *at, size_t size, int protection, int flags, int fd, off_t offset),
        (at, size, protection, flags, fd, offset), fd)
FD_CALL(void *, mmap64, (void *at, size_t size, int protection, int flags, int fd, off64_t offset),
        (at, size, protection, flags, fd, offset), fd)

FD_CALL(int, close, (int fd), (fd), fd)
FD_CALL(int, dup, (int fd), (fd), fd)
FD_CALL(int, dup2, (int fd, int to), (fd, to), fd)
FD_CALL(int, dup3, (int fd, int to, int flags), (fd, to, flags), fd)
FD_CALL(off_t, lseek, (int fd, off_t at, int whence), (fd, at, whence), fd)
FD_CALL(off64_t, lseek64, (int fd, off64_t at, int whence), (fd, at, whence), fd)
FD_CALL(int, flock, (int fd, int how), (fd, how), fd)
FD_CALL(int, posix_fadvise, (int fd, off_t at, off_t size, int advice), (fd, at, size, advice), fd)

// fcntl's third argument, when there is one, is an int or a pointer: passed
// on as a pointer-sized word either way.
#define FCNTL_CALL(name)                                                                                     \
    int name(int fd, int command, ...)                                                                       \
    {                                                                                                        \
        static auto real = next<int (*)(int, int, ...)>(#name);                                              \
        va_list list;                                                                                        \
        va_start(list, command);                                                                             \
        void *argument = va_arg(list, void *);                                                               \
        va_end(list);                                                                                        \
        lookAtDescriptor(#name, fd);                                                                         \
        return real(fd, command, argument);                                                                  \
    }
FCNTL_CALL(fcntl)
FCNTL_CALL(fcntl64)

} // extern "C"

namespace
{
// Each descriptor a message carries.
template <typename Each> void eachPassed(const struct msghdr *message, Each each)
{
    // Most messages carry plain data without control information, and then there is nothing to
    // walk through.
    if (!message || !message->msg_control)
        return;
    // The macros take the message as changeable, and change nothing.
    struct msghdr *looked = const_cast<struct msghdr *>(message);
    // A message may hold several control blocks, each with a length of its own, so CMSG_NXTHDR has
    // to find the next one; it gives null after the last.
    for (cmsghdr *header = CMSG_FIRSTHDR(looked); header; header = CMSG_NXTHDR(looked, header)) {
        // Descriptors travel in SCM_RIGHTS blocks. The content of other kinds, such as
        // credentials, must not be read as descriptor numbers.
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the header with its padding, which CMSG_LEN(0) gives, so the difference
        // is the data. On 64-bit Linux the header takes 16 bytes: a length of 24 leaves 8, which
        // is two descriptors.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            // Copied byte by byte because the data area is not guaranteed to be aligned for an
            // int.
            memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            each(fd);
        }
    }
}
} // namespace

extern "C" {

ssize_t recvmsg(int socket, struct msghdr *message, int flags)
{
    static auto real = next<ssize_t (*)(int, struct msghdr *, int)>("recvmsg");
    // The real call comes first here, unlike in the other wrappers: the descriptors do not exist
    // in this process until the message has arrived.
    const ssize_t received = real(socket, message, flags);
    // A failed call left no message to look through, and skipping the look also leaves errno as
    // the real call set it.
    if (received >= 0)
        eachPassed(message, [](int fd) { lookAtDescriptor("recvmsg (a descriptor received)", fd); });
    return received;
}
ssize_t sendmsg(int socket, const struct msghdr *message, int flags)
{
    static auto real = next<ssize_t (*)(int, const struct msghdr *, int)>("sendmsg");
    // Looked at before sending, while the caller still holds the descriptors open and their paths
    // can be found.
    eachPassed(message, [](int fd) { lookAtDescriptor("sendmsg (a descriptor sent)", fd); });
    return real(socket, message, flags);
}

ssize_t sendfile(int to, int from, off_t *at, size_t size)
{
    static auto real = next<ssize_t (*)(int, int, off_t *, size_t)>("sendfile");
    // Data moves between two descriptors inside the kernel, with no read or write for the wrappers
    // above to see, so both ends are checked here.
    lookAtDescriptor("sendfile", from);
    lookAtDescriptor("sendfile", to);
    return real(to, from, at, size);
}
ssize_t copy_file_range(int from, off64_t *fromAt, int to, off64_t *toAt, size_t size, unsigned flags)
{
    static auto real = next<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned)>("copy_file_range");
    // Either side may lie in the folder, and a copy within it gives two records.
    lookAtDescriptor("copy_file_range", from);
    lookAtDescriptor("copy_file_range", to);
    return real(from, fromAt, to, toAt, size, flags);
}

struct dirent *readdir(DIR *dir)
{
    static auto real = next<struct dirent *(*)(DIR *)>("readdir");
    // The stream hides its descriptor, so dirfd() fetches it. The look is repeated for each entry
    // asked for, so listing a folder there leaves a record per call, in addition to the one from
    // opendir.
    lookAtDescriptor("readdir", dirfd(dir));
    return real(dir);
}
struct dirent64 *readdir64(DIR *dir)
{
    static auto real = next<struct dirent64 *(*)(DIR *)>("readdir64");
    // A separate symbol in the C library, which the readdir wrapper does not catch.
    lookAtDescriptor("readdir64", dirfd(dir));
    return real(dir);
}

// Calls made by their number: openat2 and statx name a path.
long syscall(long number, ...)
{
    // This wrapper also receives the raw calls made by pathOf() and note() above. None of their
    // numbers is one of the two examined below, so they pass straight through and cannot start
    // another look.
    static auto real = next<long (*)(long, ...)>("syscall");
    va_list list;
    va_start(list, number);
    // Six is the most a Linux system call takes. How many the caller gave is unknown, so six are
    // fetched and forwarded, and the kernel ignores those the call does not use.
    long a[6];
    for (long &arg : a)
        arg = va_arg(list, long);
    va_end(list);
    // Both calls take a folder descriptor and then a name as their first two arguments, so one
    // look serves both. A further number may be added here only if its arguments are arranged the
    // same way.
    if (number == SYS_openat2 || number == SYS_statx)
        look(number == SYS_openat2 ? "openat2" : "statx", int(a[0]), reinterpret_cast<const char *>(a[1]));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"
