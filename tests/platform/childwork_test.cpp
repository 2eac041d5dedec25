// The stuck watch counts the bytes a child reads as work: a reader that
// sleeps while its bytes come slowly (a document on a slow share) is never
// stuck while they come, and is once they stop; a few stray bytes now and
// then are no work.

#include "platform/childwork.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace
{

using platform::ChildWork;

// `cat` reading the write end's bytes from its standard input and putting
// them nowhere: it sleeps in read() between them.
struct PipeReader {
    pid_t pid = -1;
    int feed = -1;

    PipeReader()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char *const argv[] = {const_cast<char *>("cat"), nullptr};
        if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        feed = ends[1];
    }
    ~PipeReader()
    {
        if (feed >= 0)
            ::close(feed);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;
};

// Feeds `bytes` every `everyMs` for `forMs`, looking at the reader as its
// waiter does; then, when `thenNothing`, feeds nothing for as long again.
// Whether the watch called it stuck while it was fed, and afterwards.
struct Seen {
    bool stuckWhileFed = false;
    bool stuckAfter = false;
};
Seen watchFeeding(int bytes, int everyMs, int forMs, bool thenNothing)
{
    PipeReader reader;
    EXPECT_GT(reader.pid, 0);
    EXPECT_GE(reader.feed, 0);
    Seen seen;
    if (reader.pid <= 0 || reader.feed < 0)
        return seen;
    ChildWork work(reader.pid);
    const std::string chunk(size_t(bytes), 'x');
    QElapsedTimer clock;
    clock.start();
    qint64 nextFeed = 0;
    while (clock.elapsed() < forMs && !seen.stuckWhileFed) {
        if (bytes > 0 && clock.elapsed() >= nextFeed) {
            EXPECT_EQ(::write(reader.feed, chunk.data(), chunk.size()), ssize_t(chunk.size()));
            nextFeed += everyMs;
        }
        ::usleep(ChildWork::lookMs * 1000 / 2);
        seen.stuckWhileFed = work.lookWhenDue() == ChildWork::State::Stuck;
    }
    if (!thenNothing)
        return seen;
    clock.restart();
    while (clock.elapsed() < forMs && !seen.stuckAfter) {
        ::usleep(ChildWork::lookMs * 1000 / 2);
        seen.stuckAfter = work.lookWhenDue() == ChildWork::State::Stuck;
    }
    return seen;
}

TEST(ChildWork, AChildReadingASlowPipeIsNotStuckWhileBytesComeAndIsWhenTheyStop)
{
    constexpr int kStuckMs = 1500;
    qputenv("FOLVANE_STUCK_MS", QByteArray::number(kStuckMs));
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    const struct {
        const char *what;
        int bytes;   // fed at a time
        int everyMs; // between them
        bool stuck;  // while fed for twice the stretch
    } cases[] = {
        // A slow share's pace: half a kilobyte every few hundred ms.
        {"a slow document", 512, 300, false},
        // Far below any document's pace: a status line now and then.
        {"a stray byte now and then", 8, 400, true},
        {"nothing at all", 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = watchFeeding(c.bytes, c.everyMs, 2 * kStuckMs, !c.stuck);
        EXPECT_EQ(seen.stuckWhileFed, c.stuck);
        // Once nothing comes it is stuck within the stretch and a little.
        if (!c.stuck) {
            EXPECT_TRUE(seen.stuckAfter);
        }
    }
}

// A program that waits for the program it started (a shell around it) is at
// work while that program works, and stuck once it sleeps alone. Its child
// works for twice the stretch: the shell sleeps in wait() all along. On a
// busy machine the child gets little of the processor in that time and
// spends far less than a sleeper's share of it: it waits for a processor,
// as the shell waits for it, which is no sleep. On an idle one, the child
// that works in bursts between naps is asleep at most looks, and only the
// processor time it spends counts for the shell.
TEST(ChildWork, AChildWaitingForItsOwnWorkingChildIsNotStuck)
{
    constexpr int kStuckMs = 1500;
    qputenv("FOLVANE_STUCK_MS", QByteArray::number(kStuckMs));
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    const struct {
        const char *what;
        double work; // seconds of processor time between naps
        double nap;  // seconds
    } cases[] = {
        {"working throughout", 2 * kStuckMs / 1000.0, 0},
        // Ten times a sleeper's share of the processor on an idle machine.
        {"working in bursts", 0.02, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = "/usr/bin/python3 -c 'import time\n"
                                   "end = time.monotonic() + " +
                                   std::to_string(2 * kStuckMs / 1000.0) +
                                   "\n"
                                   "while time.monotonic() < end:\n"
                                   "    t = time.process_time()\n"
                                   "    while time.process_time() - t < " +
                                   std::to_string(c.work) +
                                   " and time.monotonic() < end: pass\n"
                                   "    time.sleep(" +
                                   std::to_string(c.nap) +
                                   ")'\n"
                                   "exec sleep 3600";
        pid_t pid = -1;
        char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                              const_cast<char *>(script.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
        const auto end = qScopeGuard([pid] {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        });
        const auto alone = [pid] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("sleep");
        };
        ChildWork work(pid);
        // Only a look made while its child works tells whether that work is
        // counted: one made once the shell is alone (a busy machine may keep
        // this thread from looking for a while about then) counts the sleep
        // since its child's last work, and may find the shell stuck already.
        bool stuckWhileItWorks = false;
        for (;;) {
            ::usleep(ChildWork::lookMs * 1000 / 2);
            const bool working = !alone();
            const bool stuck = work.lookWhenDue() == ChildWork::State::Stuck;
            if (!working)
                break;
            if (stuck) {
                stuckWhileItWorks = true;
                break;
            }
        }
        EXPECT_FALSE(stuckWhileItWorks);
        // Alone, it is stuck within the stretch and a little.
        bool stuckAlone = false;
        for (int look = 0; look < 40 * kStuckMs / ChildWork::lookMs && !stuckAlone; ++look) {
            ::usleep(ChildWork::lookMs * 1000 / 2);
            stuckAlone = work.lookWhenDue() == ChildWork::State::Stuck;
        }
        EXPECT_TRUE(stuckAlone);
    }
}

// A program that runs `body` in a process of its own, ended with it.
template <typename Body> pid_t started(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}
// Keeps the processor it runs on busy, for good.
[[noreturn]] void spin()
{
    volatile unsigned long turns = 0;
    for (;;)
        turns = turns + 1;
}
void end(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A program whose main thread waits for its worker thread (a picture decoded
// in pieces) sleeps while that thread works. On a busy machine the worker
// waits for a processor and may get far less of it than a sleeper's share:
// that makes the program slower, never stuck. Here the worker is starved so
// for sure: it may run on one processor only, which a program of ordinary
// priority keeps busy, and runs itself at the lowest priority there is.
// Once the worker sleeps too, the program is stuck within the stretch.
TEST(ChildWork, AChildWaitingForItsStarvedThreadIsNotStuck)
{
    constexpr int kStuckMs = 1500;
    qputenv("FOLVANE_STUCK_MS", QByteArray::number(kStuckMs));
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int last = CPU_SETSIZE - 1;
    while (last > 0 && !CPU_ISSET(last, &allowed))
        --last;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    const pid_t busy = started([&one] {
        ::sched_setaffinity(0, sizeof one, &one);
        spin();
    });
    ASSERT_GT(busy, 0);
    const auto endBusy = qScopeGuard([busy] { end(busy); });
    const struct {
        const char *what;
        bool works; // the worker thread, else it sleeps
        bool stuck;
    } cases[] = {
        {"its thread starved of the processor", true, false},
        {"its thread asleep", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = started([&one, works = c.works] {
            std::thread worker([&one, works] {
                // Both act on the calling thread alone.
                const sched_param lowest{};
                ::sched_setscheduler(0, SCHED_IDLE, &lowest);
                ::sched_setaffinity(0, sizeof one, &one);
                if (!works)
                    for (;;)
                        ::pause();
                spin();
            });
            worker.join();
        });
        ASSERT_GT(pid, 0);
        const auto endChild = qScopeGuard([pid] { end(pid); });
        ChildWork work(pid);
        bool stuck = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3 * kStuckMs && !stuck) {
            ::usleep(ChildWork::lookMs * 1000 / 2);
            stuck = work.lookWhenDue() == ChildWork::State::Stuck;
        }
        EXPECT_EQ(stuck, c.stuck);
        // The worker got less than a sleeper's share: its processor time
        // alone would not have kept its program from being stuck.
        if (c.works) {
            EXPECT_LT(work.spentSeconds(), ChildWork::workShare * double(clock.elapsed()) / 1000.0);
        }
    }
}

// A program that waits in the kernel's uninterruptible wait ('D') for good:
// here it has vforked a child that never execs nor ends; a file-call helper
// waits so on a folder's lock that a call on a share that stopped answering
// holds. Only for a program whose work is calls on files is that sleep.
TEST(ChildWork, AWaitInTheFileSystemIsSleepOnlyForAProgramOfFileCalls)
{
    constexpr int kStuckMs = 1500;
    qputenv("FOLVANE_STUCK_MS", QByteArray::number(kStuckMs));
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::vfork() == 0)
            for (;;)
                ::pause();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    ::setpgid(pid, pid);
    const auto end = qScopeGuard([pid] {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    });
    bool waiting = false;
    for (int look = 0; look < 600 && !waiting; ++look) {
        waiting = platform::processState(pid) == 'D';
        if (!waiting)
            ::usleep(100 * 1000);
    }
    ASSERT_TRUE(waiting);
    ChildWork fileCalls(pid, ChildWork::Waits::FileSystemsToo);
    ChildWork other(pid);
    bool fileCallsStuck = false;
    bool otherStuck = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3 * kStuckMs || !fileCallsStuck) {
        ::usleep(ChildWork::lookMs * 1000 / 2);
        fileCallsStuck = fileCalls.lookWhenDue() == ChildWork::State::Stuck || fileCallsStuck;
        otherStuck = other.lookWhenDue() == ChildWork::State::Stuck || otherStuck;
        if (clock.elapsed() > 60000)
            break;
    }
    EXPECT_TRUE(fileCallsStuck);
    EXPECT_FALSE(otherStuck);
}

} // namespace
