#include "platform/handedfiles.h"

#include "platform/packets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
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

int keep(int intake)
{
    // As many files as the system lets this process hold.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    struct Kept {
        int handle;
        int file;
    };
    std::vector<Kept> kept;
    std::vector<pollfd> watched;
    // A close that waits for a server that answers nothing holds its own
    // thread, never the others' files.
    const auto closeAside = [](int file) { std::thread([file] { ::close(file); }).detach(); };
    // Ended: whoever asks through a handle learns at once that the file is gone.
    const auto end = [&](int status) {
        for (const Kept &one : kept) {
            ::close(one.handle);
            closeAside(one.file);
        }
        return status;
    };
    for (;;) {
        watched.assign(1, pollfd{intake, POLLIN, 0});
        for (const Kept &one : kept)
            watched.push_back({one.handle, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return end(1);
        }
        // Answered before a new file is taken: the handles of this look are
        // those `watched` holds.
        for (size_t i = watched.size() - 1; i >= 1; --i) {
            if (!watched[i].revents)
                continue;
            Kept &one = kept[i - 1];
            char word = 0;
            std::vector<int> reply;
            const ssize_t got =
                (watched[i].revents & POLLIN) ? receivePacket(one.handle, &word, 1, reply, 1) : -1;
            if (got == 1 && word == kGive && reply.size() == 1) {
                sendPacket(reply.front(), &kGiven, 1, {one.file});
                ::close(reply.front());
                continue;
            }
            for (const int fd : reply)
                ::close(fd);
            // Every copy of the handle is closed (or it said what it may not).
            if (got < 0 || !(watched[i].revents & POLLIN) || got != 1) {
                ::close(one.handle);
                closeAside(one.file);
                kept.erase(kept.begin() + std::ptrdiff_t(i - 1));
            }
        }
        if (watched[0].revents) {
            char word = 0;
            std::vector<int> given;
            const ssize_t got = receivePacket(intake, &word, 1, given, 2);
            // Every end of the intake is closed: the application has gone.
            if (got < 0 && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
                return end(0);
            if (got == 1 && word == kKeep && given.size() == 2) {
                kept.push_back({given[1], given[0]});
            } else {
                for (const int fd : given)
                    ::close(fd);
            }
        }
    }
}

} // namespace platform::handed
