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
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace platform
{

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
// it. The application alone holds the other end of this process's standard
// output (a socket or a pipe it reads); when the application is gone the
// system closes that end, which a socket shows as a hang-up and a pipe as an
// error to its writer. A thread of this process waits for that and nothing
// else, so a helper in the middle of a page notices as soon as an idle one.
// A standard output that is a file or a terminal is never watched out.
// While `finishing` says so (a file-call helper placing a file), the hang-up
// is left to the process's own thread, which then ends what it began (or
// undoes it) before it ends.
inline void endWithApplication(const std::atomic<bool> *finishing = nullptr)
{
    std::thread([finishing] {
        for (;;) {
            pollfd watch{STDOUT_FILENO, POLLRDHUP, 0};
            const int ready = ::poll(&watch, 1, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (watch.revents & POLLNVAL))
                return; // no standard output to watch
            if ((watch.revents & (POLLHUP | POLLERR | POLLRDHUP)) && finishing && *finishing)
                return;
            if (watch.revents & (POLLHUP | POLLERR | POLLRDHUP))
                ::_exit(0);
        }
    }).detach();
}

} // namespace platform
