/*
 * Derives the application-data path from the bundle identifier on each call; only ensureFolder()
 * touches the disk.
 */
#include "app/appdata.h"

#include "app/mashelper.h"
#include "platform/apppaths.h"

namespace appdata
{

QString folder()
{
    return platform::appDataFolder(MASHelper::getbundleid());
}

QString ensureFolder()
{
    const QString path = folder();
    return platform::ensureFolder(path) ? path : QString();
}

} // namespace appdata
