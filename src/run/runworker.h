#pragma once
// A worker thread of a run. Each start runs its body once on the thread; the
// body works from values it was given (a snapshot, a job table) and reports
// only through its RunState, never by touching a widget.
//
// A body captures its run's inputs as values (a snapshot, a job table, the
// writer and pace it works with) or as shared pointers it holds with the
// screen side; it never reads them through the window. Launched with its body,
// a worker drops that body, and the passwords and jobs it holds, on its own
// thread as soon as the body ends.
//
// However the body ends, the worker counts itself out of its run state, so the
// run is marked finished (`boliao`) on every path. A body that throws does
// not take the process down and does not leave the run hanging: the failure is
// put in front of the run's status text in the user's words and the run
// finishes as after its last file.

#include <QThread>
#include <atomic>
#include <functional>

class RunState;

class RunWorker : public QThread
{
    Q_OBJECT
public:
    RunWorker(const QString &name, RunState &state, std::function<void()> body, QObject *parent = nullptr);
    ~RunWorker() override;

    // Main thread, while the worker is not running.
    void setBody(std::function<void()> body);
    RunState &state() const { return m_state; }
    // Whether a body is held; a body given at launch is not, once it ended.
    bool holdsBody() const { return bool(m_body); }

    // Main thread: counts the worker into its run state and starts it. False,
    // and nothing counted, while the body of an earlier start still runs.
    bool launch(QThread::Priority priority = QThread::InheritPriority);
    // The same with a body for this start only; it is dropped when it ends.
    bool launch(std::function<void()> body, QThread::Priority priority = QThread::InheritPriority);

    // The status line of a body that failed with the given reason.
    static QString failureLine(const QString &reason);

protected:
    void run() override;

private:
    RunState &m_state;
    std::function<void()> m_body;
    bool m_dropBody = false;         // the body is this start's only
    std::atomic<bool> m_busy{false}; // from launch() to the end of the body
};

// Runs `body` at once on the calling thread as a whole run of `state`: marks
// the run running, counts one worker in, and however the body ends (returns or
// throws, the failure then put in front of the status text) finishes the run
// and takes the running mark back. False, and nothing run, while a run of
// `state` is marked running already.
bool runOnCallingThread(RunState &state, const std::function<void()> &body);
