#include "ui/shared/offwindow.h"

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

} // namespace offwindow
