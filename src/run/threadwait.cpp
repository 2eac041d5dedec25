#include "run/threadwait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace run
{

bool waitForThreads(const QList<QThread *> &threads, std::chrono::milliseconds limit)
{
    QList<QPointer<QThread>> watched;
    for (QThread *thread : threads)
        watched.append(thread);
    auto allEnded = [&watched] {
        return std::none_of(watched.begin(), watched.end(),
                            [](const QPointer<QThread> &thread) { return thread && thread->isRunning(); });
    };
    if (allEnded())
        return true;

    QEventLoop waiting;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &waiting, &QEventLoop::quit);
    for (QThread *thread : threads)
        QObject::connect(
            thread, &QThread::finished, &waiting,
            [&] {
                if (allEnded())
                    waiting.quit();
            },
            Qt::QueuedConnection);
    deadline.start(limit);
    // A thread may have ended between the first look and the connections.
    if (!allEnded())
        waiting.exec(QEventLoop::ExcludeUserInputEvents);

    // The tail of a thread after its `finished` takes no time; the deadline
    // still bounds it.
    const QDeadlineTimer rest(std::max<qint64>(0, deadline.remainingTime()));
    for (const QPointer<QThread> &thread : watched) {
        if (thread && !thread->wait(rest))
            return false;
    }
    return true;
}

} // namespace run
