#include "run/runworker.h"

#include "run/runstate.h"

#include <exception>

RunWorker::RunWorker(const QString &name, RunState &state, std::function<void()> body, QObject *parent)
    : QThread(parent), m_state(state), m_body(std::move(body))
{
    setObjectName(name);
}

RunWorker::~RunWorker()
{
    // The window waits for its workers before it goes; this is the last guard
    // against destroying a thread that still runs.
    m_state.pleasestop = true;
    wait();
}

void RunWorker::setBody(std::function<void()> body)
{
    m_body = std::move(body);
}

bool RunWorker::launch(QThread::Priority priority)
{
    if (m_busy)
        return false;
    // The body of the last start has ended; only the thread's own tail may
    // still be running, which takes no time.
    wait();
    m_busy = true;
    m_state.workerLaunched();
    start(priority);
    return true;
}

QString RunWorker::failureLine(const QString &reason)
{
    if (reason.trimmed().isEmpty())
        return QStringLiteral("The run stopped because of an unexpected error.");
    return QStringLiteral("The run stopped because of an unexpected error: ") + reason.trimmed();
}

namespace
{
// A body's failure becomes its run's last status line.
void runBody(RunState &state, const std::function<void()> &body)
{
    try {
        if (body)
            body();
    } catch (const std::exception &error) {
        state.prependtexttoadd(RunWorker::failureLine(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        state.prependtexttoadd(RunWorker::failureLine(QString()));
    }
}
} // namespace

void RunWorker::run()
{
    runBody(m_state, m_body);
    m_busy = false;
    m_state.workerEnded();
}

bool runOnCallingThread(RunState &state, const std::function<void()> &body)
{
    if (!state.begin())
        return false;
    state.workerLaunched();
    runBody(state, body);
    state.workerEnded();
    state.close();
    return true;
}
