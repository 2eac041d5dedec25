#pragma once
// The screen side of the update check: starts the check on a worker thread and
// returns at once; when the server has answered it asks or tells the user
// through the application's dialogs. Main thread only.

#include "app/updatecheck.h"

class QWidget;

// `showResult` false is the silent check at launch: only a newer version is
// mentioned (the download question); "up to date" and an unreachable server
// are reported only when the user asked (true). "Yes" to the download
// question opens the download page in the browser. A call while an earlier
// check still waits (for the server or on its message) does nothing.
void checkForUpdates(QWidget *parent, bool showResult);

// The same with the server address, running version and time-outs given.
void checkForUpdates(QWidget *parent, bool showResult, const updatecheck::Config &config);
