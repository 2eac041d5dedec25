#include "ui/shared/offwindow.h"

#include <QApplication>

namespace offwindow
{

QThreadPool &askers()
{
    // Owned by the application object, whose end waits for what they ask.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(qApp);
        // Each question may wait a stretch on a share: they never queue
        // behind one another.
        pool->setMaxThreadCount(64);
    }
    return *pool;
}

void busy(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace offwindow
