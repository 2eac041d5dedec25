#pragma once
// How long a thread's event loop was held at most: a 5 ms timer records the
// longest gap between its ticks, less its period. For the tests and benchmarks
// that check that the window thread never waits.

#include <QElapsedTimer>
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
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_clock.restart() - kPeriodMs); });
        m_clock.start();
        m_timer.start(kPeriodMs);
    }
    // Includes the time since the last tick, so a pause still going on counts.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - kPeriodMs); }

private:
    static constexpr qint64 kPeriodMs = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace testsupport
