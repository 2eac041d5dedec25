#pragma once
// The "PDF to TIFF Automator" screen: its page, its start and stop button, the
// worker `autothread` that runs the hot-folder loop, and the status log the
// loop writes to. `options` holds what the run last started took; the run
// itself works on its own copy. Main thread, except `cstatus` and
// statusupdate(), which any thread may use.

#include "app/runstate.h"
#include "automator/automatoroptions.h"
#include "automator/hotfolderloop.h"
#include "automator/statuslog.h"
#include "ui/shared/screenframe.h"

#include <QObject>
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
    // What the automator writes TIFFs with, and its pace; tests set their own.
    automator::TiffWriter autotiffwriter;
    automator::LoopTiming autotiming;

    // Any thread: a time-stamped line on top of the automator's log.
    void statusupdate(const QString &message);
    void autoStartbtn_Pressed();
    // The worker's body: the hot-folder loop over `options`.
    void autothread_Run(const AutomatorOptions &options, automator::Wakeup &wakeup);
    // Quitting: the loop is off and ends at its next look.
    void abandon();

private:
    void launchAutothread();
    void autothread_Finished();

    ScreenFrame m_frame;
    std::shared_ptr<automator::Wakeup> m_autowakeup; // of the automator run in work
    bool m_autorelaunch = false;                     // started again while the last run still ends
    QString m_autoshowntext;                         // the automator run's failure text already logged
};
