#include "platform/childwork.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace platform
{

namespace
{

struct Sample {
    bool alive = false;
    char state = '?';
    qint64 ticks = 0;
};

// The state and processor ticks that a /proc stat file's text tells.
Sample parsedStat(const char *text, ssize_t read)
{
    Sample sample;
    // "pid (name) state ppid ...": the name may hold anything, blanks and
    // parentheses too, so the fields are counted from its last ')'.
    const QByteArray line(text, int(read));
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return sample;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // From the state on: state is the 1st, utime the 12th, stime the 13th.
    if (fields.size() < 13)
        return sample;
    sample.state = fields[0].isEmpty() ? '?' : fields[0][0];
    sample.ticks = fields[11].toLongLong() + fields[12].toLongLong();
    sample.alive = sample.state != 'Z' && sample.state != 'X' && sample.state != 'x';
    return sample;
}

// A process's state is its main thread's; its ticks are all its threads'.
Sample sampleOf(pid_t pid)
{
    if (pid <= 0)
        return {};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[1024];
    const ssize_t read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return {};
    return parsedStat(text, read);
}

} // namespace

char processState(pid_t pid)
{
    const Sample sample = sampleOf(pid);
    return sample.state;
}

namespace
{

// Hands `take` the index in `names` and what that file of each of the
// process's live threads holds (the first 4 KB of it), all of a thread's
// files in one walk of its threads; false when they cannot be listed.
template <typename Take>
bool eachThreadsFiles(pid_t pid, std::initializer_list<const char *> names, Take take)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR *tasks = ::opendir(path);
    if (!tasks)
        return false;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        int which = 0;
        for (const char *name : names) {
            char file[64 + sizeof task->d_name];
            std::snprintf(file, sizeof file, "/proc/%d/task/%s/%s", int(pid), task->d_name, name);
            const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char text[4096];
                const ssize_t read = ::read(fd, text, sizeof text - 1);
                ::close(fd);
                if (read > 0) {
                    text[read] = '\0';
                    take(which, text, read);
                }
            }
            ++which;
        }
    }
    ::closedir(tasks);
    return true;
}

// Whether a process seen in `state` sleeps as the watch counts sleep: 'S'
// (asleep, waiting for an event) and 'I' (idle), and for a child that only
// calls on files, 'D' too (see Waits).
bool asleepIn(char state, ChildWork::Waits waits)
{
    return state == 'S' || state == 'I' || (state == 'D' && waits == ChildWork::Waits::FileSystemsToo);
}

// What one look sees of the process's live threads and of its live
// children.
//
// The bytes its threads have read (rchar: what read() and its kin returned
// to them, from files, pipes and sockets alike); a thread's own count leaves
// out what the children it waited for read, which the process's whole count
// takes in.
//
// A process whose main thread waits for its worker threads (a picture
// decoded or drawn in pieces) is at work while they work, though its state,
// its main thread's, is asleep: one of them that waits for a processor on a
// busy machine (or for the disk, or is stopped) keeps it from being asleep,
// as its main thread would. Their processor time is the process's own.
//
// A process that waits for a program it started (a shell around the
// program it runs) is at work while that program works: the processor
// ticks they have spent (each as its /proc stat tells it) are its work. One
// of them that waits for a processor on a busy machine (or for the disk, or
// is stopped) does no work, but its parent is not asleep either: as for the
// process itself, such a wait neither begins the stretch anew nor adds to
// it, however long the machine keeps it waiting.
struct Threads {
    bool listed = false; // its threads could be listed
    qint64 read = -1;    // the bytes its threads read, -1 when they cannot be told
    qint64 childrenTicks = 0;
    bool awake = false; // one of its threads or children is not asleep (asleepIn())
};
Threads threadsOf(pid_t pid, ChildWork::Waits waits)
{
    Threads threads;
    enum { Stat, Io, Children };
    const auto awake = [waits](const Sample &sample) {
        return sample.alive && !asleepIn(sample.state, waits);
    };
    threads.listed =
        eachThreadsFiles(pid, {"stat", "io", "children"}, [&](int which, const char *text, ssize_t read) {
            if (which == Stat) {
                threads.awake = threads.awake || awake(parsedStat(text, read));
            } else if (which == Io) {
                if (const char *rchar = std::strstr(text, "rchar:"))
                    threads.read = std::max<qint64>(0, threads.read) + std::strtoll(rchar + 6, nullptr, 10);
            } else {
                for (const QByteArray &child : QByteArray(text, int(read)).split(' '))
                    if (const int id = child.trimmed().toInt(); id > 0) {
                        const Sample sample = sampleOf(pid_t(id));
                        threads.childrenTicks += std::max<qint64>(0, sample.ticks);
                        threads.awake = threads.awake || awake(sample);
                    }
            }
        });
    return threads;
}

// The most one look's interval adds to a sleeping stretch.
constexpr qint64 kMostBetweenLooksMs = 1000;

} // namespace

ChildWork::ChildWork(pid_t pid, Waits waits)
    : m_pid(pid), m_waits(waits), m_ticksPerSecond(std::max(1L, ::sysconf(_SC_CLK_TCK)))
{
    look();
}

ChildWork::State ChildWork::lookWhenDue()
{
    return m_sinceLook.elapsed() >= lookMs ? look() : State::Working;
}

ChildWork::State ChildWork::look()
{
    const qint64 sinceLook = m_sinceLook.isValid() ? m_sinceLook.elapsed() : 0;
    m_sinceLook.start();
    const Sample now = sampleOf(m_pid);
    if (!now.alive)
        return State::Gone;
    if (m_firstTicks < 0)
        m_firstTicks = m_stretchTicks = now.ticks;
    m_ticks = now.ticks;
    // A thread that ended takes its count with it: the total then falls, and
    // only what it rises by is read. So does a child that ended.
    const Threads threads = threadsOf(m_pid, m_waits);
    if (threads.read >= 0 && m_read >= 0)
        m_stretchRead += std::max<qint64>(0, threads.read - m_read);
    m_read = threads.read;
    const qint64 childrenTicks = threads.listed ? threads.childrenTicks : -1;
    if (childrenTicks >= 0 && m_childrenTicks >= 0)
        m_stretchChildrenTicks += std::max<qint64>(0, childrenTicks - m_childrenTicks);
    m_childrenTicks = childrenTicks;
    // Only sleep counts, and only while none of its threads or children is
    // awake.
    const bool asleep = asleepIn(now.state, m_waits) && !threads.awake;
    const double tickMs = 1000.0 / double(m_ticksPerSecond);
    const double spentMs = double(m_ticks - m_stretchTicks + m_stretchChildrenTicks) * tickMs;
    const bool spent = spentMs > workShare * double(m_sleptMs) + tickMs;
    const bool readSome = m_stretchRead > readShare * m_sleptMs / 1000 + readGrain;
    if (spent || readSome) {
        m_stretchTicks = m_ticks;
        m_stretchChildrenTicks = 0;
        m_sleptMs = 0;
        m_stretchRead = 0;
    } else if (asleep && m_wasAsleep) {
        m_sleptMs += std::min<qint64>(sinceLook, kMostBetweenLooksMs);
    }
    m_wasAsleep = asleep;
    return asleep && m_sleptMs >= stuckMs() ? State::Stuck : State::Working;
}

int ChildWork::stuckMs()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("FOLVANE_STUCK_MS", &ok);
    return ok && set > 0 ? set : 30000;
}

} // namespace platform
