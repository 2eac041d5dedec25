#include "platform/childwork.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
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

Sample sampleOf(pid_t pid)
{
    Sample sample;
    if (pid <= 0)
        return sample;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return sample;
    char text[1024];
    const ssize_t read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return sample;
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

} // namespace

char processState(pid_t pid)
{
    const Sample sample = sampleOf(pid);
    return sample.state;
}

namespace
{

// Hands `take` what the file `name` of each of the process's live threads
// holds (the first 4 KB of it); false when the threads cannot be listed.
template <typename Take> bool eachThreadsFile(pid_t pid, const char *name, Take take)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR *tasks = ::opendir(path);
    if (!tasks)
        return false;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        char file[64 + sizeof task->d_name];
        std::snprintf(file, sizeof file, "/proc/%d/task/%s/%s", int(pid), task->d_name, name);
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[4096];
        const ssize_t read = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (read <= 0)
            continue;
        text[read] = '\0';
        take(text, read);
    }
    ::closedir(tasks);
    return true;
}

// The bytes the process's live threads have read (rchar: what read() and its
// kin returned to them, from files, pipes and sockets alike), -1 when they
// cannot be told. Each thread's own count leaves out what the children it
// waited for read, which the process's whole count takes in.
qint64 readBytesOf(pid_t pid)
{
    qint64 total = 0;
    bool known = false;
    eachThreadsFile(pid, "io", [&](const char *text, ssize_t) {
        if (const char *rchar = std::strstr(text, "rchar:")) {
            total += std::strtoll(rchar + 6, nullptr, 10);
            known = true;
        }
    });
    return known ? total : -1;
}

// Whether a process seen in `state` sleeps as the watch counts sleep: 'S'
// (asleep, waiting for an event) and 'I' (idle), and for a child that only
// calls on files, 'D' too (see Waits).
bool asleepIn(char state, ChildWork::Waits waits)
{
    return state == 'S' || state == 'I' || (state == 'D' && waits == ChildWork::Waits::FileSystemsToo);
}

// What the process's live children do, as one look sees them; nullopt when
// they cannot be listed. A child that waits for a program it started (a
// shell around the program it runs) is at work while that program works:
// the processor ticks they have spent (each as its /proc stat tells it) are
// its work. One of them that waits for a processor on a busy machine (or for
// the disk, or is stopped) does no work, but its parent is not asleep
// either: as for the child itself, such a wait neither begins the stretch
// anew nor adds to it, however long the machine keeps it waiting.
struct Children {
    qint64 ticks = 0;
    bool awake = false; // one of them is not asleep (asleepIn())
};
std::optional<Children> childrenOf(pid_t pid, ChildWork::Waits waits)
{
    Children children;
    const bool listed = eachThreadsFile(pid, "children", [&](const char *text, ssize_t read) {
        for (const QByteArray &child : QByteArray(text, int(read)).split(' '))
            if (const int id = child.trimmed().toInt(); id > 0) {
                const Sample sample = sampleOf(pid_t(id));
                children.ticks += std::max<qint64>(0, sample.ticks);
                children.awake = children.awake || (sample.alive && !asleepIn(sample.state, waits));
            }
    });
    return listed ? std::optional<Children>(children) : std::nullopt;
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
    const qint64 read = readBytesOf(m_pid);
    if (read >= 0 && m_read >= 0)
        m_stretchRead += std::max<qint64>(0, read - m_read);
    m_read = read;
    const std::optional<Children> children = childrenOf(m_pid, m_waits);
    const qint64 childrenTicks = children ? children->ticks : -1;
    if (childrenTicks >= 0 && m_childrenTicks >= 0)
        m_stretchChildrenTicks += std::max<qint64>(0, childrenTicks - m_childrenTicks);
    m_childrenTicks = childrenTicks;
    // Only sleep counts, and only while none of its children is awake.
    const bool asleep = asleepIn(now.state, m_waits) && !(children && children->awake);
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
