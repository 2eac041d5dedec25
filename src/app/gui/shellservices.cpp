#include "app/gui/shellservices.h"

// Until the bundle reader, the update check and the About window join the
// build, the shell runs with the identifier of a normal bundle and without the
// check and the About window.

namespace shellservices
{

QString bundleId()
{
    return QStringLiteral("com.brindlecote.folvane");
}

void checkForUpdates(QWidget *, bool)
{
}

void showAbout(QWidget *)
{
}

} // namespace shellservices
