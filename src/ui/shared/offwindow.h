#pragma once
// A question for the file system asked off the window's thread, its answer
// handed back on the window's thread. A folder on a share that stopped
// answering keeps no window waiting: the question ends after the file-call
// helper's stuck stretch, or at once when its stop test says so or the
// application quits (platform/filecalls.h), and the window goes on meanwhile.
//
// The window shows that it is busy from the question until its answer is
// handed back (the answer's message box, or the run it starts).
//
// Window thread only. The answer is not handed over when `context` is gone
// by then, and a question still waiting when `context` goes ends at once
// (its calls' stop test says so): nobody is left to hear the answer, and a
// page closed meanwhile leaves nothing waiting on a share.

#include "platform/filecalls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <utility>

namespace offwindow
{

// The threads the questions are asked on: the application's, which waits for
// them as it ends (a quit has ended their waits by then).
QThreadPool &askers();

// The busy state of the application's windows, from a question to its answer.
void busy(bool on);

template <typename Question, typename Then> void ask(QObject *context, Question question, Then then)
{
    const QPointer<QObject> owner(context);
    auto ownerGone = std::make_shared<std::atomic<bool>>(!context);
    if (context)
        QObject::connect(context, &QObject::destroyed, [ownerGone] { ownerGone->store(true); });
    busy(true);
    askers().start([owner, ownerGone, question = std::move(question), then = std::move(then)]() mutable {
        auto answer = [&] {
            const platform::filecalls::StopScope stop(ownerGone.get());
            return question();
        }();
        QMetaObject::invokeMethod(
            qApp,
            [owner, then = std::move(then), answer = std::move(answer)]() mutable {
                busy(false);
                if (owner)
                    then(std::move(answer));
            },
            Qt::QueuedConnection);
    });
}

} // namespace offwindow
