#include "platform/handedfiles.h"

#include "platform/mounttable.h"
#include "platform/packets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::handed
{

namespace
{

// What the keeper is told and asked, a byte each.
constexpr char kKeep = 'K';  // on the intake: the file, and the keeper's end of its handle
constexpr char kGive = 'G';  // on a handle: give the file, through the socket attached
constexpr char kGiven = 'F'; // the answer, the file attached
// How often the keeper looks again at closes under way while files wait.
constexpr int kLookAgainMs = 200;

// The handles this process received, by their socket's inode: a handle is
// passed on and duplicated, and every copy names the same socket.
class Registry
{
public:
    static Registry &instance()
    {
        // Never destroyed: handles may be closed as the process ends.
        static Registry *registry = new Registry;
        return *registry;
    }

    void add(ino_t socket, int mount)
    {
        std::lock_guard lock(m_mutex);
        m_mounts[socket] = mount;
        m_empty = false;
        if (m_mounts.size() >= m_pruneAt)
            prune();
    }

    // The mount of the file `fd` stands for, when it is a handle.
    bool find(int fd, int &mount)
    {
        if (m_empty.load(std::memory_order_relaxed))
            return false;
        struct stat info {
        };
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            return false;
        std::lock_guard lock(m_mutex);
        const auto known = m_mounts.find(info.st_ino);
        if (known == m_mounts.end())
            return false;
        mount = known->second;
        return true;
    }

private:
    // Handles that were closed leave their entries behind: once the table
    // has doubled, only the sockets this process still holds stay in it.
    // Their inodes are read off /proc/self/fd, which names a socket by its
    // inode without asking any file system.
    void prune()
    {
        std::unordered_set<ino_t> open;
        if (DIR *fds = ::opendir("/proc/self/fd")) {
            while (const dirent *entry = ::readdir(fds)) {
                char link[64];
                const std::string path = std::string("/proc/self/fd/") + entry->d_name;
                const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
                if (length <= 0)
                    continue;
                link[length] = '\0';
                unsigned long inode = 0;
                if (std::sscanf(link, "socket:[%lu]", &inode) == 1)
                    open.insert(ino_t(inode));
            }
            ::closedir(fds);
        }
        for (auto it = m_mounts.begin(); it != m_mounts.end();)
            it = open.count(it->first) ? std::next(it) : m_mounts.erase(it);
        m_pruneAt = std::max<size_t>(kFirstPrune, 2 * m_mounts.size());
    }

    static constexpr size_t kFirstPrune = 4096;
    std::mutex m_mutex;
    std::unordered_map<ino_t, int> m_mounts;
    size_t m_pruneAt = kFirstPrune;
    // Most processes never receive a handle: they look at no descriptor.
    std::atomic<bool> m_empty{true};
};

// Whether the thread `thread` of this process runs or waits for a
// processor, as against sleeping.
bool threadRuns(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(thread));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // The state follows the name, which may itself hold a ')'.
    const char *end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'R';
}

// Waits until `socket` takes a packet: a handle is non-blocking.
bool sendWaiting(int socket, char word, const std::vector<int> &fds)
{
    for (;;) {
        if (sendPacket(socket, &word, 1, fds))
            return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd room{socket, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

Closer::Closer()
    : Closer(Calls{[](int file) { ::close(file); }, [](int file) { return mountOfDescriptor(file); }})
{
}

Closer::Closer(Calls calls, int stuckMs, int idleMs)
    : m_calls(std::move(calls)), m_stuck(stuckMs), m_idle(idleMs)
{
}

void Closer::close(int file)
{
    const int mount = m_calls.mountOf(file);
    std::lock_guard lock(m_mutex);
    m_files.emplace_back(file, mount);
    grow(Clock::now());
}

bool Closer::look()
{
    std::lock_guard lock(m_mutex);
    grow(Clock::now());
    return !m_files.empty();
}

bool Closer::stuck(const Busy &busy, Clock::time_point now) const
{
    // A close kept from a processor by a busy machine is slow, not stuck.
    return now - busy.since >= m_stuck && !threadRuns(busy.thread);
}

std::vector<int> Closer::heldMounts(Clock::time_point now) const
{
    std::vector<int> held;
    for (const auto &[thread, busy] : m_busy)
        if (stuck(busy, now))
            held.push_back(busy.mount);
    return held;
}

std::deque<std::pair<int, int>>::iterator Closer::takeable(Clock::time_point now)
{
    const std::vector<int> held = heldMounts(now);
    return std::find_if(m_files.begin(), m_files.end(), [&](const std::pair<int, int> &file) {
        return std::find(held.begin(), held.end(), file.second) == held.end();
    });
}

void Closer::grow(Clock::time_point now)
{
    const std::vector<int> held = heldMounts(now);
    const int working = int(m_busy.size() - held.size());
    const auto waiting = size_t(std::count_if(m_files.begin(), m_files.end(), [&](const std::pair<int, int> &file) {
        return std::find(held.begin(), held.end(), file.second) == held.end();
    }));
    if (waiting > 0 && m_free > 0)
        m_more.notify_all();
    // A thread started counts as free until it has taken its file, so files
    // let go at once never wait for one thread while another may start.
    while (waiting > size_t(m_free + m_starting) && working + m_free + m_starting < kFew) {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error &) {
            // The threads there take the file in time.
            return;
        }
        ++m_starting;
    }
}

void Closer::run()
{
    std::unique_lock lock(m_mutex);
    --m_starting;
    const unsigned long me = m_nextThread++;
    const pid_t thread = ::gettid();
    for (;;) {
        auto next = takeable(Clock::now());
        if (next == m_files.end()) {
            ++m_free;
            const bool woken = m_more.wait_for(lock, m_idle) == std::cv_status::no_timeout;
            --m_free;
            if (!woken && takeable(Clock::now()) == m_files.end())
                return;
            continue;
        }
        const auto [file, mount] = *next;
        m_files.erase(next);
        m_busy[me] = {mount, Clock::now(), thread};
        lock.unlock();
        m_calls.close(file);
        lock.lock();
        m_busy.erase(me);
    }
}

void remember(int handle, int mount)
{
    struct stat info {
    };
    if (handle < 0 || ::fstat(handle, &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    Registry::instance().add(info.st_ino, mount);
}

bool isHandle(int fd)
{
    int mount = -1;
    return fd >= 0 && Registry::instance().find(fd, mount);
}

int mountOf(int fd)
{
    int mount = -1;
    return fd >= 0 && Registry::instance().find(fd, mount) ? mount : -1;
}

int handOver(int file, int keeper)
{
    int pair[2];
    if (file < 0 || keeper < 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const bool kept = sendPacket(keeper, &kKeep, 1, {file, pair[0]});
    ::close(pair[0]);
    if (!kept) {
        ::close(pair[1]);
        return -1;
    }
    ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL) | O_NONBLOCK);
    return pair[1];
}

bool take(int fd)
{
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    int type = 0;
    socklen_t size = sizeof type;
    if (!S_ISSOCK(info.st_mode) || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
        type != SOCK_SEQPACKET)
        return true;
    // The answer comes on a socket of this asking alone: several processes
    // may ask through copies of one handle at once.
    int reply[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reply) != 0)
        return false;
    const bool asked = sendWaiting(fd, kGive, {reply[1]});
    ::close(reply[1]);
    char word = 0;
    std::vector<int> given;
    const bool answered =
        asked && receivePacket(reply[0], &word, 1, given, 1) == 1 && word == kGiven && given.size() == 1;
    ::close(reply[0]);
    if (!answered) {
        for (const int file : given)
            ::close(file);
        errno = EIO;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFD);
    const int placed = ::dup3(given.front(), fd, flags >= 0 && (flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
    const int error = errno;
    ::close(given.front());
    errno = error;
    return placed == fd;
}

TakenFiles::~TakenFiles()
{
    forget();
}

bool TakenFiles::take(int fd)
{
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    if (!S_ISSOCK(info.st_mode))
        return true;
    if (m_file >= 0 && info.st_ino == m_handle) {
        const int flags = ::fcntl(fd, F_GETFD);
        return ::dup3(m_file, fd, flags >= 0 && (flags & FD_CLOEXEC) ? O_CLOEXEC : 0) == fd;
    }
    if (!handed::take(fd))
        return false;
    forget();
    m_handle = info.st_ino;
    m_file = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return true;
}

void TakenFiles::forget()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
    m_handle = 0;
}

int keep(int intake)
{
    // As many files as the system lets this process hold.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const int watch = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = intake;
    if (watch < 0 || ::epoll_ctl(watch, EPOLL_CTL_ADD, intake, &event) != 0)
        return 1;
    std::unordered_map<int, int> kept; // each handle's file
    // Never destroyed: its threads may still be closing files as this ends.
    Closer &closer = *new Closer;
    const auto drop = [&](int handle) {
        ::epoll_ctl(watch, EPOLL_CTL_DEL, handle, nullptr);
        ::close(handle);
        closer.close(kept[handle]);
        kept.erase(handle);
    };
    // Ended: whoever asks through a handle learns at once that its file is
    // gone.
    const auto end = [&](int status) {
        while (!kept.empty())
            drop(kept.begin()->first);
        return status;
    };
    std::vector<epoll_event> ready(64);
    for (;;) {
        // Files that wait for closes under way are looked at again a while
        // later: those closes may have become stuck meanwhile.
        const int count =
            ::epoll_wait(watch, ready.data(), int(ready.size()), closer.look() ? kLookAgainMs : -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return end(1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[size_t(i)].data.fd;
            const std::uint32_t events = ready[size_t(i)].events;
            char word = 0;
            std::vector<int> given;
            if (fd == intake) {
                const ssize_t got = receivePacket(intake, &word, 1, given, 2);
                // Every end of the intake is closed: the application has gone.
                if (got < 0 && (events & (EPOLLHUP | EPOLLERR)))
                    return end(0);
                epoll_event handle{};
                handle.events = EPOLLIN;
                if (got == 1 && word == kKeep && given.size() == 2) {
                    handle.data.fd = given[1];
                    kept[given[1]] = given[0];
                    ::epoll_ctl(watch, EPOLL_CTL_ADD, given[1], &handle);
                } else {
                    for (const int unasked : given)
                        ::close(unasked);
                }
                continue;
            }
            if (!kept.count(fd))
                continue;
            const ssize_t got = receivePacket(fd, &word, 1, given, 1);
            if (got == 1 && word == kGive && given.size() == 1)
                sendPacket(given.front(), &kGiven, 1, {kept[fd]});
            for (const int reply : given)
                ::close(reply);
            // Every copy of the handle is closed.
            if (got < 0)
                drop(fd);
        }
    }
}

} // namespace platform::handed
