#pragma once
// Whether a child program we wait for is still at work, told by the work it
// does rather than by the clock: a busy machine makes a child slower, never a
// failure. A child that waits for a processor is runnable, one that waits for
// the disk is in the disk's wait, and one stopped by a signal (job control, a
// debugger) is stopped: none of them is stuck, however long it takes. A child
// is stuck when it sleeps for a long stretch without doing any work: it waits
// for something that will not come.
//
// A child that wakes now and then only to write a stray byte is seen runnable
// for a moment and spends a few processor ticks. So the stretch counts the
// time the child is seen asleep on two looks in a row (time seen runnable, in
// the disk's wait or stopped does not count, nor does more than a second
// between two looks: a parent that was itself kept from looking saw nothing),
// and only processor time above a small share of it is work and begins it
// anew (workShare: far above what such a child or a shell looping around
// `sleep` spends, far below any real work). What the parent reads from the
// child counts for nothing: a child that trickles output is stuck all the
// same.
//
// A child that reads is at work too, though it sleeps while its bytes come:
// a document on a slow network share, or a FUSE mount that bypasses the page
// cache, keeps its reader asleep in the file system between its bytes. So
// the bytes the child's own threads read (any file, pipe or socket: what
// read() returned to them) are work as processor time is: those above
// readShare a second of its sleep begin the stretch anew. A read counts when
// it returns, so a reader of a slow file reads in pieces that come well
// within the stretch. What the children it started and waited for read is
// not its own (a shell around `sleep` reads their start-up on every turn),
// nor is a stray status line it reads now and then.
//
// A child that waits for a program it started itself (a shell around the
// program it runs) sleeps while that program works: the processor time its
// live children spend is its work too, as its own is, and while one of them
// is runnable, in the disk's wait or stopped, the child is not asleep, as if
// it were so itself (a busy machine that keeps that program waiting for a
// processor makes it slower, never stuck). What it spends itself
// is also measured apart, for a caller that gives a child a share of work (a
// program that serves many jobs in one process).
//
// A child's state as /proc tells it is its main thread's. A child whose main
// thread waits for its worker threads (a picture decoded or drawn in pieces)
// sleeps while they work: while one of its threads is runnable, in the
// disk's wait or stopped, the child is not asleep either (a busy machine
// that keeps them waiting for a processor makes it slower, never stuck).
//
// Reads /proc/<pid>/stat, and each thread's stat, io and children in one
// walk of its threads. Used by the one thread that waits for the child.

#include <QElapsedTimer>
#include <QtGlobal>
#include <sys/types.h>

namespace platform
{

// The state letter of a process as /proc tells it ('R' runnable, 'S' asleep,
// 'D' asleep in the disk's or a file system's wait, 'Z' ended and not yet
// reaped, ...); '?' when there is no such process.
char processState(pid_t pid);

class ChildWork
{
public:
    // What a child's waits count as. A program whose one work is calls on
    // files (the file-call helper) sleeps in a file system's wait ('D') as
    // much as in any other: its call waits there for good where a lookup
    // waits on a folder's lock that a call on a share that stopped
    // answering holds; so does a reader of a file on such a share
    // (platform::readerWaits()). Any other child may be in such a wait for
    // the disk (a page read back from swap on a machine short of memory)
    // and is working.
    enum class Waits { AsleepOnly, FileSystemsToo };
    explicit ChildWork(pid_t pid, Waits waits = Waits::AsleepOnly);

    enum class State {
        Working, // running, runnable, waiting for the disk, stopped, or asleep for a short while
        Stuck,   // asleep for the stuck stretch, spending no more than its share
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
    // The sleep counted so far in the stretch without work, as of the last
    // look: the measure stuck compares with stuckMs(), for a caller that
    // gives a child a shorter stretch for a step of its own.
    qint64 sleptMs() const { return m_sleptMs; }

    // How long a child may sleep without any work before it is stuck; tests
    // shorten it with FOLVANE_STUCK_MS.
    static int stuckMs();
    // The share of its sleep that a child may spend on the processor and
    // still count as doing no work; one tick more is allowed, the grain of
    // the measure.
    static constexpr double workShare = 0.01;
    // The bytes a second of its sleep that a child may read and still count
    // as doing no work, and the grain above them: far below the pace of the
    // slowest network share a document is read from (2 KB a second), far
    // above a status line or a stray byte a second.
    static constexpr qint64 readShare = 256;
    static constexpr qint64 readGrain = 1024;

private:
    pid_t m_pid;
    Waits m_waits;
    qint64 m_ticksPerSecond;
    qint64 m_firstTicks = -1;
    qint64 m_ticks = 0;
    qint64 m_stretchTicks = 0;         // the ticks when the stretch began
    qint64 m_sleptMs = 0;              // the sleep counted in it
    qint64 m_read = -1;                // the bytes its threads had read at the last look
    qint64 m_stretchRead = 0;          // the bytes read in the stretch
    qint64 m_childrenTicks = -1;       // its live children's ticks at the last look
    qint64 m_stretchChildrenTicks = 0; // what they spent in the stretch
    bool m_wasAsleep = false;          // at the last look
    QElapsedTimer m_sinceLook;
};

} // namespace platform
