#pragma once
// What our helper programs (the page helper, the filter runner `qf`) set up
// before they work on a user's file: an address-space limit, so that a file
// that asks for more memory than the limit ends in a failed allocation in the
// helper, never in the application; and an end with the application, so that
// no helper works on for nobody. Header-only, so a helper links nothing for it.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform
{

// A file-size limit (ulimit -f) ends a process whose write passes it, with
// SIGXFSZ, before it can say why; the signal ignored, such a write fails
// with EFBIG, which the process says as it says any failed write. Every
// program started from here inherits it, ours and others alike.
inline void takeFileSizeLimitAsFailedWrite()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

// Limits this process's address space to `megabytes` (none when <= 0) and
// turns off core files: a helper that dies on a document leaves none behind.
inline void limitAddressSpace(long megabytes)
{
    if (megabytes <= 0)
        return;
    const rlim_t bytes = rlim_t(megabytes) * 1024 * 1024;
    rlimit address{bytes, bytes};
    setrlimit(RLIMIT_AS, &address);
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

// The address space this process maps now, in bytes (what the limit above
// counts); 0 when it cannot be told.
inline long long mappedBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return 0;
    return std::strtoll(text, nullptr, 10) * ::sysconf(_SC_PAGESIZE);
}

// Ends this process at once when the application that started it is gone,
// however it ended (killed, crashed) and whichever of its threads started
// it. A thread of this process waits for that and nothing else, so a helper
// in the middle of a page, or asleep in a call on a share that stopped
// answering, notices as soon as an idle one.
//
// It learns of it two ways. The application alone holds the other end of
// this process's standard output (a socket or a pipe it reads); when the
// application is gone the system closes that end, which a socket shows as a
// hang-up and a pipe as an error to its writer. A standard output that is a
// file or a terminal is never watched out. And the application is this
// process's parent, which a process descriptor watches: it tells of the
// application's end however long another process holds a copy of that other
// end (a program the application was starting as it ended holds a copy of
// each of its descriptors until it is under way), and after a hang-up that
// was the application's own doing.
//
// While `finishing` says so (a file-call helper placing a file), a hang-up
// is left to the process's own thread, which ends what it began (or undoes
// it) before it ends: the application, still there, may have let it go.
// The application's end is left to it only while `handedOver` says the
// application handed that work over to be finished alone; otherwise nobody
// waits for it any more, and it ends at once.
inline void endWithApplication(const std::atomic<bool> *finishing = nullptr, bool (*handedOver)() = nullptr)
{
    // A parent that ended before its descriptor was opened has handed this
    // process to another, and the number may name any process by then: its
    // hang-up alone is watched.
    const pid_t parent = ::getppid();
    int application = int(::syscall(SYS_pidfd_open, parent, 0));
    if (application >= 0 && ::getppid() != parent) {
        ::close(application);
        application = -1;
    }
    std::thread([finishing, handedOver, application] {
        const auto holds = [finishing] { return finishing && *finishing; };
        bool hungUp = false;
        for (;;) {
            pollfd watch[2] = {{hungUp ? -1 : STDOUT_FILENO, POLLRDHUP, 0}, {application, POLLIN, 0}};
            const int ready = ::poll(watch, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return;
            if (watch[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (holds() && handedOver && handedOver())
                    return;
                ::_exit(0);
            }
            if (watch[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) {
                if (!holds())
                    ::_exit(0);
                hungUp = true;
            }
            // No standard output to watch, or its hang-up left to the
            // process's own thread: the application's end is watched alone.
            hungUp = hungUp || (watch[0].revents & POLLNVAL);
            if (hungUp && application < 0)
                return;
        }
    }).detach();
}

} // namespace platform
