#include "run/runworker.h"

#include "run/runstate.h"
#include "run/threadwait.h"

#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>

#include <exception>

RunWorker::RunWorker(const QString &name, RunState &state, std::function<void()> body, QObject *parent)
    : QThread(parent), m_state(state), m_body(std::move(body))
{
    setObjectName(name);
}

RunWorker::~RunWorker()
{
    // The window waits a bounded time for its workers before it goes; this is
    // the last guard against destroying a thread that still runs. A body that
    // has not ended after being asked to abandon its work is stuck where no
    // request reaches it: the application ends without it rather than hang.
    m_state.requestAbandon();
    if (wait(QDeadlineTimer(run::kStopWait)))
        return;
    std::fprintf(stderr, "Folvane: the worker \"%s\" did not end; the application ends without it\n",
                 qPrintable(objectName()));
    std::quick_exit(EXIT_FAILURE);
}

void RunWorker::setBody(std::function<void()> body)
{
    m_body = std::move(body);
    m_dropBody = false;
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

bool RunWorker::launch(std::function<void()> body, QThread::Priority priority)
{
    if (m_busy)
        return false;
    wait();
    m_body = std::move(body);
    m_dropBody = true;
    return launch(priority);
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
    if (m_dropBody)
        m_body = nullptr;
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
