// The window's timers and worker threads, and stopping every run when the
// application quits.

#include "ui/mainwindow/mainwindow.h"

#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "run/runworker.h"
#include "run/threadwait.h"
#include "settings/gui/preferencespage.h"

#include <QTimer>
#include <algorithm>

namespace
{

constexpr int kScreenTimerPeriod = 10; // ms
constexpr int kSliderFollowerPeriod = 500;

} // namespace

void mainWindow::createNonVisualMembers()
{
    auto timer = [this](const char *name, int period, bool singleShot, void (mainWindow::*action)()) {
        auto *member = new QTimer(this);
        member->setObjectName(QString::fromLatin1(name));
        member->setInterval(period);
        member->setSingleShot(singleShot);
        connect(member, &QTimer::timeout, this, action);
        return member;
    };
    // A run's Start hands its worker a body over the values it took.
    auto worker = [this](const char *name, RunState &run) {
        return new RunWorker(QString::fromLatin1(name), run, {}, this);
    };

    // The drop and screen timers wait until a drop or a run switches them on.
    dragtimer = timer("dragtimer", 0, true, &mainWindow::dragtimer_Action);
    processallthread = worker("processallthread", conversionRun);
    updatetimer = timer("updatetimer", kScreenTimerPeriod, false, &mainWindow::updatetimer_Action);
    processallpdfthread = worker("processallpdfthread", conversionRun);
    // A conversion run closes when its worker ends, whether or not a tick of
    // its screen timer comes after.
    for (RunWorker *conversionWorker : {processallthread, processallpdfthread})
        connect(conversionWorker, &QThread::finished, this, &mainWindow::updatetimer_Action,
                Qt::QueuedConnection);
    progressthread = worker("progressthread", renameRun);
    progresstimer = timer("progresstimer", kScreenTimerPeriod, false, &mainWindow::progresstimer_Action);
    progressthread1 = worker("progressthread1", renameRun);
    progressthread2 = worker("progressthread2", renameRun);
    // The slider follower runs from creation until the application quits.
    perquatimer = timer("perquatimer", kSliderFollowerPeriod, false, &mainWindow::perquatimer_Action);
    perquatimer->start();
}

void mainWindow::perquatimer_Action()
{
    // The field is the value of record; its slider follows what was typed.
    preferences->followSliders();
    automatorScreen->automator->followSliders();
}

bool mainWindow::stopRunsAndWait()
{
    for (RunState *run : runStates()) {
        run->pleasestop = true;
        run->abandon = true;
    }
    automatorScreen->abandon();

    // Every thread of the window, the pages' own among them. The event loop
    // keeps serving the screen timers meanwhile, which close the runs.
    const QList<QThread *> threads = findChildren<QThread *>();
    if (std::none_of(threads.begin(), threads.end(), [](QThread *thread) { return thread->isRunning(); }))
        return true;
    setEnabled(false);
    const bool ended = run::waitForThreads(threads, run::kStopWait);
    setEnabled(true);
    return ended;
}
