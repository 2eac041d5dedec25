#include "app/runworker.h"

#include "app/runstate.h"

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

void RunWorker::run()
{
    try {
        if (m_body)
            m_body();
    } catch (const std::exception &error) {
        m_state.prependtexttoadd(failureLine(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        m_state.prependtexttoadd(failureLine(QString()));
    }
    m_busy = false;
    m_state.workerEnded();
}
