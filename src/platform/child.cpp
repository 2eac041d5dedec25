#include "platform/child.h"

#include "platform/childwork.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform
{

namespace
{

// The children let go, reaped by a thread of their own whenever they end.
// It is never destroyed: it may still wait for a child when the application
// ends, and the end of the process takes it without a join.
class Reaper
{
public:
    static Reaper &instance()
    {
        static Reaper *reaper = new Reaper;
        return *reaper;
    }

    void adopt(pid_t pid, std::function<void()> whenReaped)
    {
        // Its descriptor is readable once it has ended: it is reaped then,
        // not at the next look.
        const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
        std::lock_guard lock(m_mutex);
        m_children.push_back({pid, std::move(whenReaped), ended});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { reap(); });
        const std::uint64_t one = 1;
        if (m_wake < 0 || ::write(m_wake, &one, sizeof one) != sizeof one)
            m_added.notify_one();
    }

    std::vector<pid_t> pending() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<pid_t> pids;
        for (const Adopted &child : m_children)
            pids.push_back(child.pid);
        pids.insert(pids.end(), m_settling.begin(), m_settling.end());
        return pids;
    }

private:
    struct Adopted {
        pid_t pid;
        std::function<void()> whenReaped;
        int ended = -1; // its process descriptor, when there is one
    };

    Reaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Waits until a child may have ended or another is adopted: on their
    // descriptors where each has one, else a look a few times a second.
    void waitForAnEnd(std::unique_lock<std::mutex> &lock)
    {
        constexpr int lookEveryMs = 200;
        if (m_wake < 0) {
            if (m_children.empty())
                m_added.wait(lock);
            else
                m_added.wait_for(lock, std::chrono::milliseconds(lookEveryMs));
            return;
        }
        std::vector<pollfd> watch{{m_wake, POLLIN, 0}};
        bool looks = false;
        for (const Adopted &child : m_children) {
            if (child.ended >= 0)
                watch.push_back({child.ended, POLLIN, 0});
            looks = looks || child.ended < 0;
        }
        // The descriptors are closed only by this thread, after it reaps.
        lock.unlock();
        ::poll(watch.data(), nfds_t(watch.size()), looks ? lookEveryMs : -1);
        std::uint64_t added = 0;
        while (::read(m_wake, &added, sizeof added) > 0) {
        }
        lock.lock();
    }

    void reap()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            waitForAnEnd(lock);
            std::vector<Adopted> reaped;
            for (auto it = m_children.begin(); it != m_children.end();) {
                const pid_t got = ::waitpid(it->pid, nullptr, WNOHANG);
                if (got == it->pid || (got < 0 && errno == ECHILD)) {
                    if (it->ended >= 0)
                        ::close(it->ended);
                    m_settling.push_back(it->pid);
                    reaped.push_back(std::move(*it));
                    it = m_children.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            for (Adopted &child : reaped) {
                goneshares::released(child.pid);
                if (child.whenReaped)
                    child.whenReaped();
            }
            lock.lock();
            // Listed until what follows its end is done too.
            for (const Adopted &child : reaped)
                m_settling.erase(std::find(m_settling.begin(), m_settling.end(), child.pid));
        }
    }

    const int m_wake; // an adoption's word to the reaping thread (-1: m_added instead)
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Adopted> m_children;
    std::vector<pid_t> m_settling; // reaped, what follows their end still running
    std::thread m_thread;
};

// Waits until the child is reaped or has slept `asleepMs` since the wait
// began (only the time it is seen asleep counts, at most a look's interval
// at a time); its wait status when it was reaped.
std::optional<int> reapWithin(pid_t pid, int asleepMs, bool &reaped)
{
    reaped = false;
    qint64 asleep = 0;
    QElapsedTimer sinceLook;
    sinceLook.start();
    for (int turn = 0;; ++turn) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            reaped = true;
            return status;
        }
        if (got < 0 && errno != EINTR) {
            // Not ours to reap (reaped elsewhere, or never started).
            reaped = true;
            return std::nullopt;
        }
        const qint64 since = std::min<qint64>(sinceLook.restart(), 100);
        if (processState(pid) != 'R')
            asleep += since;
        if (asleep >= asleepMs)
            return std::nullopt;
        // Most children end within a millisecond or two of their kill.
        ::usleep(turn < 20 ? 500 : 5000);
    }
}

} // namespace

pid_t spawnChild(const QString &program, const QStringList &arguments, const ChildSetup &setup)
{
    std::vector<QByteArray> bytes;
    bytes.push_back(nativePath(program));
    for (const QString &argument : arguments)
        bytes.push_back(nativePath(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environment;
    std::vector<char *> envp;
    if (setup.environment) {
        for (const QString &entry : setup.environment->toStringList())
            environment.push_back(entry.toLocal8Bit());
        for (QByteArray &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int channels[3] = {setup.standardInput, setup.standardOutput, setup.standardError};
    for (int fd = 0; fd < 3; ++fd) {
        // dup2 clears the close-on-exec mark of the copy only.
        if (channels[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, channels[fd], fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // A descriptor duplicated onto its own number loses its close-on-exec mark.
    for (const int fd : setup.inherited)
        if (fd > 2)
            posix_spawn_file_actions_adddup2(&actions, fd, fd);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // This process ignores a broken pipe (its writes to a child that has
    // gone fail instead); a child's own writes end it as they would anyway.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                     setup.environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    // The spawn returns once the program runs, and it gets its work only
    // after this (on its standard input): the bound stands before any work.
    if (setup.addressSpaceBytes > 0) {
        const rlimit address{rlim_t(setup.addressSpaceBytes), rlim_t(setup.addressSpaceBytes)};
        const rlimit core{0, 0};
        if (::prlimit(pid, RLIMIT_AS, &address, nullptr) != 0 ||
            ::prlimit(pid, RLIMIT_CORE, &core, nullptr) != 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
    }
    return pid;
}

int letGoMs()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("FOLVANE_LET_GO_MS", &ok);
    return ok && set > 0 ? set : 3000;
}

namespace
{

// Ends what is left of a child: released and told of when it is already
// reaped (`reaped`), else handed to the reaper.
ChildEnd settle(pid_t pid, bool reaped, std::optional<int> status, std::function<void()> whenReaped)
{
    ChildEnd end;
    if (reaped) {
        end.status = status;
        // A share held gone by the child is released once it is reaped.
        goneshares::released(pid);
        if (whenReaped)
            whenReaped();
        return end;
    }
    end.letGo = true;
    Reaper::instance().adopt(pid, std::move(whenReaped));
    return end;
}

} // namespace

ChildEnd endChild(pid_t pid, bool dying, std::function<void()> whenReaped, bool patient)
{
    if (pid <= 0)
        return {};
    bool reaped = false;
    // One that is ending by itself is given a moment, so that its own exit
    // status is read rather than our kill.
    std::optional<int> status = reapWithin(pid, dying ? 500 : 0, reaped);
    if (reaped)
        return settle(pid, true, status, std::move(whenReaped));
    ::kill(pid, SIGKILL);
    // A child that is not stuck ends within a millisecond or two of its kill;
    // the status of our kill is not the child's own.
    constexpr int atOnceMs = 20;
    reapWithin(pid, patient ? letGoMs() : atOnceMs, reaped);
    return settle(pid, reaped, std::nullopt, std::move(whenReaped));
}

ChildEnd letGoUnended(pid_t pid, std::function<void()> whenReaped)
{
    if (pid <= 0)
        return {};
    bool reaped = false;
    const std::optional<int> status = reapWithin(pid, 0, reaped);
    return settle(pid, reaped, status, std::move(whenReaped));
}

std::vector<pid_t> childrenLetGo()
{
    return Reaper::instance().pending();
}

} // namespace platform
