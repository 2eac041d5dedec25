#pragma once
// The "PDF to TIFF Automator" screen: its page, its start and stop button, the
// worker `autothread` that runs the hot-folder loop, and the status log the
// loop writes to. `options` holds what the run last started took; the run
// itself works on its own copy, and its own copies of the writer and pace.
// The log's lines are the numbered status lines of `automatorRun` (the newest
// 2000 kept), stamped by `cstatus`. Main thread, except `cstatus` and
// statusupdate(), which any thread may use.

#include "automator/automatoroptions.h"
#include "automator/hotfolderloop.h"
#include "automator/startchecks.h"
#include "automator/statuslog.h"
#include "run/linefollower.h"
#include "run/runstate.h"
#include "ui/shared/screenframe.h"

#include <QObject>
#include <atomic>
#include <memory>

class AutomatorPage;
class RunWorker;

class AutomatorScreen : public QObject
{
    Q_OBJECT
public:
    AutomatorScreen(const ScreenFrame &frame, QObject *parent);

    AutomatorPage *automator = nullptr;
    AutomatorOptions options;
    RunState automatorRun;
    bool autostart = false;       // main thread: the automator is on
    automator::StatusLog cstatus; // any thread
    RunWorker *autothread = nullptr;
    // What the automator writes TIFFs with, and its pace, for the runs started
    // next; tests set their own.
    automator::TiffWriter autotiffwriter;
    automator::LoopTiming autotiming;

    // Any thread: a time-stamped line on top of the automator's log.
    void statusupdate(const QString &message);
    void autoStartbtn_Pressed();
    // Quitting: the loop is off and ends at its next look.
    void abandon();

private:
    // Says each failure of Start's checks; true when there was one.
    bool refused(const QList<automator::StartCheckFailure> &failures);
    void launchAutothread();
    void autothread_Finished();
    void showAutomatorLog();
    // Adds a time-stamped line on top of the log from any thread, reading
    // nothing of the screen but what it shares with its worker.
    automator::HotFolderLoop::Report automatorReport();

    ScreenFrame m_frame;
    std::shared_ptr<automator::Wakeup> m_autowakeup; // of the automator run in work
    bool m_autorelaunch = false;                     // started again while the last run still ends
    // The stop of a start whose folders are being asked.
    std::shared_ptr<std::atomic<bool>> m_startStop;
    // The writer and pace the last Start took, for its run.
    automator::TiffWriter m_runWriter;
    automator::LoopTiming m_runTiming;
    run::LineFollower automatorLines{automatorRun};
    // A screen update of the log is on its way (any thread).
    std::shared_ptr<std::atomic<bool>> m_autologPending = std::make_shared<std::atomic<bool>>(false);
};
