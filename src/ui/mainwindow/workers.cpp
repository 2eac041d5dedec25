// The window's slider follower, and stopping every run of the screens when
// the application quits.

#include "ui/mainwindow/mainwindow.h"

#include "app/runstate.h"
#include "automator/gui/automatorscreen.h"

#include <QEventLoop>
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
