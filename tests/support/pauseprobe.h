#pragma once
// How long a thread's event loop was held at most: a 5 ms timer records the
// longest gap between its ticks, less its period. For the tests and benchmarks
// that check that the window thread never waits.
//
// A gap is the thread's running, its wait for a processor, and its sleep.
// longestMs() counts all three, the pause a user would feel on a quiet
// machine (the benchmarks). longestAsleepMs() counts only the sleep, as the
// kernel's schedstat of the thread tells it apart: a wait on another process
// (a reply over the bus, a lock, a pipe) is sleep, while a busy machine
// stretches only the other two. Tests bound that one, so that a loaded
// machine makes them slower, never failed.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace testsupport
{

class PauseProbe : public QObject
{
public:
    PauseProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 busy = busyNs();
            m_longest = std::max(m_longest, toMs(now - m_lastTick));
            m_longestAsleep = std::max(m_longestAsleep, toMs(now - m_lastTick - (busy - m_lastBusy)));
            m_lastTick = now;
            m_lastBusy = busy;
        });
        m_clock.start();
        m_lastBusy = busyNs();
        m_timer.start(kPeriodMs);
    }
    // Both include the time since the last tick, so a pause still going on
    // counts. Asked on the thread that made the probe.
    qint64 longestMs() const { return std::max(m_longest, toMs(m_clock.nsecsElapsed() - m_lastTick)); }
    qint64 longestAsleepMs() const
    {
        const qint64 sinceTick = m_clock.nsecsElapsed() - m_lastTick;
        return std::max(m_longestAsleep, toMs(sinceTick - (busyNs() - m_lastBusy)));
    }

private:
    static constexpr qint64 kPeriodMs = 5;

    static qint64 toMs(qint64 gapNs) { return gapNs / 1000000 - kPeriodMs; }

    // The nanoseconds this thread has run and waited for a processor; 0 when
    // the kernel does not tell, and every gap then counts as sleep.
    static qint64 busyNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() < 2 ? 0 : fields[0].toLongLong() + fields[1].toLongLong();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_lastBusy = 0;
    qint64 m_longest = 0;
    qint64 m_longestAsleep = 0;
};

} // namespace testsupport
