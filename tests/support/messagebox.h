#pragma once
// For the few tests of the real message boxes behind platform::dialogs: the
// box is modal, so the test answers it from a timer that looks for it until it
// shows, however long the box takes to appear.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace testsupport
{

// Hands the next message box that shows to `answer`, which must close it.
// One asked for before whose box never showed (a case that passed without
// it, in the same process) is dropped: it would take this box instead.
inline void whenABoxShows(const std::function<void(QMessageBox *)> &answer)
{
    static QPointer<QTimer> waiting;
    delete waiting.data();
    auto *poll = new QTimer;
    waiting = poll;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                if (waiting == poll)
                    waiting = nullptr;
                answer(box);
                return;
            }
        }
    });
    poll->start(10);
}

} // namespace testsupport
