#pragma once
// For the few tests of the real message boxes behind platform::dialogs: the
// box is modal, so the test answers it from a timer that looks for it until it
// shows, however long the box takes to appear.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace testsupport
{

// Hands the next message box that shows to `answer`, which must close it.
inline void whenABoxShows(const std::function<void(QMessageBox *)> &answer)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(box);
                return;
            }
        }
    });
    poll->start(10);
}

} // namespace testsupport
