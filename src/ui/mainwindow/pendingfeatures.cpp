// Features of the pages that the window declares but that do not stand yet.
// A command the user gives says so in a message; what runs by itself (at
// start-up, on a page switch, from a timer) does nothing; a run starter says so
// and starts nothing.

#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/dialogs.h"

#include <QTimer>

void mainWindow::notYet()
{
    platform::dialogs::message(this, "This page cannot do that yet.");
}

// The conversion run.
bool mainWindow::dostart()
{
    notYet();
    return false;
}
void mainWindow::updatetimer_Action()
{
    updatetimer->stop();
}
void mainWindow::upisnew()
{
}
void mainWindow::startengine()
{
}
void mainWindow::processall()
{
}

