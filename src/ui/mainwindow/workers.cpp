// The window's slider follower, and stopping every run of the screens when
// the application quits.

#include "ui/mainwindow/mainwindow.h"

#include "platform/filecalls.h"

#include "automator/gui/automatorscreen.h"
#include "lists/listloader.h"
#include "run/runstate.h"
#include "run/threadwait.h"

#include <QThread>
#include <QTimer>
#include <algorithm>

namespace
{

constexpr int kSliderFollowerPeriod = 500;

} // namespace

void mainWindow::createNonVisualMembers()
{
    // The slider follower runs from creation until the application quits.
    perquatimer = new QTimer(this);
    perquatimer->setObjectName("perquatimer");
    perquatimer->setInterval(kSliderFollowerPeriod);
    connect(perquatimer, &QTimer::timeout, this, &mainWindow::perquatimer_Action);
    perquatimer->start();
}

void mainWindow::quitEveryCall()
{
    // The lists' loads make no more calls: a load whose call the quit ends
    // would go on to its next call, made after the quit and waited for like
    // any. Each still ends, so that what waits for it (a Start waiting for
    // the names) ends with it.
    for (lists::ListLoader *loader : findChildren<lists::ListLoader *>())
        loader->endCalls();
    for (RunState *run : runStates()) {
        run->requestAbandon();
    }
    automatorScreen->abandon();
    // Every call on a file that waits ends now, on whichever thread it waits
    // (the list's, a preview's, a run's), and none waits from here on.
    platform::filecalls::quitAll();
}

bool mainWindow::stopRunsAndWait()
{
    quitEveryCall();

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
