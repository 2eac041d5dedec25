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
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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
// for sure: it may run on one processor only, which programs of ordinary
// priority keep busy, and runs itself at the lowest priority there is.
// Beside it a program whose worker thread sleeps is watched on the same
// looks, until the watch finds that one stuck: those looks held a whole
// stretch of sleep, which the starved one's main thread slept too, while its
// worker got far too little of the processor to begin the stretch anew.
// How long that takes is the machine's affair (a busy one keeps this thread
// from looking, or the sleeper's worker from reaching its sleep, for a
// while): only the watch's word is asserted.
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
    // The more programs keep it busy, the less of it the worker gets: with
    // a few, next to nothing.
    std::vector<pid_t> busy;
    const auto endBusy = qScopeGuard([&busy] {
        for (const pid_t pid : busy)
            end(pid);
    });
    for (int spinner = 0; spinner < 4; ++spinner) {
        busy.push_back(started([&one] {
            ::sched_setaffinity(0, sizeof one, &one);
            spin();
        }));
        ASSERT_GT(busy.back(), 0);
    }
    // A program whose main thread waits for its worker, which `works`. The
    // worker says a byte on `settled` once all that is left of it is its
    // spin or its sleep: what the program spends to start is no part of
    // what is watched.
    int settled[2];
    ASSERT_EQ(::pipe2(settled, O_CLOEXEC), 0);
    const auto closeSettled = qScopeGuard([&settled] {
        ::close(settled[0]);
        ::close(settled[1]);
    });
    const auto waitingForItsThread = [&one, &settled](bool works) {
        return started([&one, &settled, works] {
            std::thread worker([&one, &settled, works] {
                if (works) {
                    // Both act on the calling thread alone.
                    const sched_param lowest{};
                    ::sched_setscheduler(0, SCHED_IDLE, &lowest);
                    ::sched_setaffinity(0, sizeof one, &one);
                }
                const char byte = 's';
                if (::write(settled[1], &byte, 1) != 1)
                    ::_exit(1);
                if (!works)
                    for (;;)
                        ::pause();
                spin();
            });
            worker.join();
        });
    };
    const pid_t starved = waitingForItsThread(true);
    ASSERT_GT(starved, 0);
    const auto endStarved = qScopeGuard([starved] { end(starved); });
    const pid_t asleep = waitingForItsThread(false);
    ASSERT_GT(asleep, 0);
    const auto endAsleep = qScopeGuard([asleep] { end(asleep); });
    ::close(std::exchange(settled[1], -1));
    // Only against a child that never settles, or a watch that never
    // decides: both take moments on any machine.
    constexpr int kGiveUpMs = 300000;
    for (int told = 0; told < 2; ++told) {
        pollfd word{settled[0], POLLIN, 0};
        ASSERT_EQ(::poll(&word, 1, kGiveUpMs), 1) << "a worker did not settle";
        char byte = 0;
        ASSERT_EQ(::read(settled[0], &byte, 1), 1) << "a worker ended before it settled";
    }

    // The starved one is watched from before the sleeper is: every look at
    // the sleeper's follows one at it.
    ChildWork starvedWork(starved);
    ChildWork asleepWork(asleep);
    ChildWork::State starvedState = ChildWork::State::Working;
    ChildWork::State asleepState = ChildWork::State::Working;
    bool starvedStuck = false;
    QElapsedTimer clock;
    clock.start();
    while (asleepState == ChildWork::State::Working && clock.elapsed() < kGiveUpMs) {
        ::usleep(ChildWork::lookMs * 1000 / 2);
        starvedState = starvedWork.lookWhenDue();
        starvedStuck = starvedStuck || starvedState == ChildWork::State::Stuck;
        asleepState = asleepWork.lookWhenDue();
    }
    EXPECT_EQ(asleepState, ChildWork::State::Stuck);
    EXPECT_FALSE(starvedStuck);
    EXPECT_EQ(starvedState, ChildWork::State::Working) << "the starved one was watched to the end";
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
