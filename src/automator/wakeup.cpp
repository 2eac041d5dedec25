#include "automator/wakeup.h"

#include "platform/filenames.h"

#include <QElapsedTimer>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace automator
{

namespace
{

// How often a wait looks at the stop request when nobody wakes it.
constexpr int kStopSlice = 200; // ms

void drain(int fd)
{
    char buffer[4096];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

Wakeup::Wakeup()
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

Wakeup::~Wakeup()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

void Wakeup::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void Wakeup::watch(const QByteArray &folder)
{
    if (m_inotifyFd < 0)
        return;
    // Asked by the file-call helper: a folder on a share that stopped
    // answering is not waited for here. One that does not answer keeps the
    // watch it has.
    const platform::PathFacts facts = platform::pathFacts(platform::pathFromNative(folder));
    if (facts.unanswered || facts.stopped)
        return;
    if (!facts.isFolder) {
        m_watch = -1;
        return;
    }
    if (m_watch >= 0 && dev_t(facts.device) == m_dev && ino_t(facts.inode) == m_ino)
        return;
    if (m_watch >= 0)
        ::inotify_rm_watch(m_inotifyFd, m_watch);
    // The kernel looks the folder up once more for the watch, in this
    // thread: only on a mount that answers every call. What other machines
    // put in a share the kernel would not report anyway; the loop's
    // periodic look finds it.
    if (!facts.madeHere) {
        m_watch = -1;
        return;
    }
    m_watch = ::inotify_add_watch(m_inotifyFd, folder.constData(),
                                  IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB |
                                      IN_DELETE_SELF | IN_MOVE_SELF);
    m_dev = dev_t(facts.device);
    m_ino = ino_t(facts.inode);
}

void Wakeup::drainFolderEvents()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = m_inotifyFd < 0 ? -1 : ::read(m_inotifyFd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The folder went away: a folder made again under its name, even
            // on the same inode number, needs a watch of its own.
            if (event->wd == m_watch && (event->mask & IN_IGNORED))
                m_watch = -1;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

void Wakeup::wait(int ms, bool folderEvents, const std::atomic<bool> &stop)
{
    QElapsedTimer clock;
    clock.start();
    while (!stop) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_inotifyFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left, kStopSlice)));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            drain(m_wakeFd);
            break;
        }
        if (fds[1].revents & POLLIN) {
            drainFolderEvents();
            if (folderEvents)
                break;
        }
    }
    drainFolderEvents();
}

} // namespace automator
