#pragma once
// The services of the application shell that live in their own modules: the
// bundle identifier, the update check and the About window. The shell reaches
// them only through these functions.

#include <QString>

class QWidget;

namespace shellservices
{

// The bundle identifier that names the application-data folder.
QString bundleId();

// The update check; `showResult` true reports every outcome (asked from the
// menu), false only a newer version (the silent check at launch).
void checkForUpdates(QWidget *parent, bool showResult);

// Shows the About window over `parent`.
void showAbout(QWidget *parent);

} // namespace shellservices
