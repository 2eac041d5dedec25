// The window's timers and worker threads, and stopping every run when the
// application quits.

#include "ui/mainwindow/mainwindow.h"

#include "app/runworker.h"
#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "settings/gui/preferencespage.h"

#include <QEventLoop>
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
    auto worker = [this](const char *name, RunState &run, void (mainWindow::*body)()) {
        return new RunWorker(
            QString::fromLatin1(name), run, [this, body] { (this->*body)(); }, this);
    };

    // The screen timers wait until a run switches them on; the lists' drop
    // timers are their drop targets'.
    processallthread = worker("processallthread", conversionRun, &mainWindow::processallthread_Run);
    updatetimer = timer("updatetimer", kScreenTimerPeriod, false, &mainWindow::updatetimer_Action);
    processallpdfthread = worker("processallpdfthread", conversionRun, &mainWindow::processallpdfthread_Run);
    // A conversion run closes when its worker ends, whether or not a tick of
    // its screen timer comes after.
    for (RunWorker *conversionWorker : {processallthread, processallpdfthread})
        connect(conversionWorker, &QThread::finished, this, &mainWindow::updatetimer_Action,
                Qt::QueuedConnection);
    progressthread = worker("progressthread", renameRun, &mainWindow::progressthread_Run);
    progresstimer = timer("progresstimer", kScreenTimerPeriod, false, &mainWindow::progresstimer_Action);
    progressthread1 = worker("progressthread1", renameRun, &mainWindow::progressthread1_Run);
    progressthread2 = worker("progressthread2", renameRun, &mainWindow::progressthread2_Run);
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

void mainWindow::processallthread_Run()
{
    processall();
}

void mainWindow::processallpdfthread_Run()
{
    processallpdf();
}

void mainWindow::progressthread_Run()
{
    DoNameChange(0);
}

void mainWindow::progressthread1_Run()
{
    DoNameChange(1);
}

void mainWindow::progressthread2_Run()
{
    DoNameChange(2);
}

void mainWindow::stopRunsAndWait()
{
    for (RunState *run : runStates()) {
        run->pleasestop = true;
        run->abandon = true;
    }
    automatorScreen->abandon();

    // Every thread of the window, the pages' own among them. The event loop
    // keeps serving the screen timers meanwhile, which close the runs.
    const QList<QThread *> threads = findChildren<QThread *>();
    auto allEnded = [&threads] {
        return std::none_of(threads.begin(), threads.end(),
                            [](QThread *thread) { return thread->isRunning(); });
    };
    QEventLoop waiting;
    for (QThread *thread : threads)
        connect(
            thread, &QThread::finished, &waiting,
            [&] {
                if (allEnded())
                    waiting.quit();
            },
            Qt::QueuedConnection);
    if (!allEnded()) {
        setEnabled(false);
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
        setEnabled(true);
    }
    for (QThread *thread : threads)
        thread->wait();
}
