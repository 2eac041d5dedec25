/*
 * Obtains the application's data folder from the platform layer and, when asked, ensures it exists
 * before returning the path.
 */
#include "ui/mainwindow/pages/appdatafolder.h"

#include "platform/apppaths.h"

namespace pagefiles
{

QString applicationDataFolder()
{
    return platform::appDataFolder(QStringLiteral("com.brindlecote.folvane"));
}

QString ensuredApplicationDataFolder()
{
    const QString folder = applicationDataFolder();
    return platform::ensureFolder(folder) ? folder : QString();
}

} // namespace pagefiles
