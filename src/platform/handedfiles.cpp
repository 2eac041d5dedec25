#include "platform/handedfiles.h"

#include "platform/packets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Closes the files whose handles are gone, one after another on a thread of
// its own. A close that waits for a server that answers nothing holds that
// thread alone: the next file finds no thread free and is closed on a new
// one, so one share that stopped answering never holds another's files.
class Closer
{
public:
    void close(int file)
    {
        std::lock_guard lock(m_mutex);
        m_files.push_back(file);
        // Each file waiting has a thread of its own to come: one free, or
        // one started now. A free thread counts until it has taken its
        // file, so two files let go at once never wait for one thread.
        if (m_files.size() > size_t(m_free + m_starting)) {
            ++m_starting;
            std::thread([this] { run(); }).detach();
        } else {
            m_more.notify_one();
        }
    }

private:
    [[noreturn]] void run()
    {
        std::unique_lock lock(m_mutex);
        --m_starting;
        for (;;) {
            while (m_files.empty()) {
                ++m_free;
                m_more.wait(lock);
                --m_free;
            }
            const int file = m_files.front();
            m_files.pop_front();
            lock.unlock();
            ::close(file);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_more;
    std::deque<int> m_files;
    int m_free = 0;     // threads waiting for a file to close
    int m_starting = 0; // threads started that have not yet looked for one
};

} // namespace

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
        const int count = ::epoll_wait(watch, ready.data(), int(ready.size()), -1);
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
