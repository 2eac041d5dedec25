#include "platform/childwork.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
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

// The most one look's interval adds to a sleeping stretch.
constexpr qint64 kMostBetweenLooksMs = 1000;

} // namespace

ChildWork::ChildWork(pid_t pid) : m_pid(pid), m_ticksPerSecond(std::max(1L, ::sysconf(_SC_CLK_TCK)))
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
    // Only sleep counts: 'S' (asleep, waiting for an event) and 'I' (idle).
    const bool asleep = now.state == 'S' || now.state == 'I';
    const double tickMs = 1000.0 / double(m_ticksPerSecond);
    const double spentMs = double(m_ticks - m_stretchTicks) * tickMs;
    if (spentMs > workShare * double(m_sleptMs) + tickMs) {
        m_stretchTicks = m_ticks;
        m_sleptMs = 0;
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
