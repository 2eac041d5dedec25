#pragma once
// Whether a child program we wait for is still at work, told by the work it
// does rather than by the clock: a busy machine makes a child slower, never a
// failure. A child that waits for a processor is runnable, one that waits for
// the disk is in the disk's wait, and one stopped by a signal (job control, a
// debugger) is stopped: none of them is stuck, however long it takes. A child
// is stuck only when it sleeps without spending any processor time at all for
// a long stretch: it waits for something that will not come.
//
// The processor time it spends is measured too, for a caller that gives a
// child a share of work (a program that serves many jobs in one process).
//
// Reads /proc/<pid>/stat. Used by the one thread that waits for the child.

#include <QElapsedTimer>
#include <QtGlobal>
#include <sys/types.h>

namespace platform
{

class ChildWork
{
public:
    explicit ChildWork(pid_t pid);

    enum class State {
        Working, // running, runnable, waiting for the disk, stopped, or asleep for a short while
        Stuck,   // asleep without any work for the stuck stretch
        Gone,    // ended (or never was)
    };
    // Looks at the child now: one small read.
    State look();
    // Looks at the child when `lookMs` have passed since the last look, for
    // a caller that waits in shorter slices; sooner, it is still working.
    State lookWhenDue();
    static constexpr int lookMs = 100;
    // Processor seconds (user and system) the child has spent since this
    // watch began, as of the last look.
    double spentSeconds() const { return double(m_ticks - m_firstTicks) / m_ticksPerSecond; }

    // How long a child may sleep without any work before it is stuck; tests
    // shorten it with FOLVANE_STUCK_MS.
    static int stuckMs();

private:
    pid_t m_pid;
    qint64 m_ticksPerSecond;
    qint64 m_firstTicks = -1;
    qint64 m_ticks = 0;
    QElapsedTimer m_idleSince; // invalid while it works
    QElapsedTimer m_sinceLook;
};

} // namespace platform
