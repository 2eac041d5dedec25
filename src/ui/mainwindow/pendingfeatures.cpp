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

// The optimizer.
void mainWindow::loadfiles1()
{
    notYet();
}
void mainWindow::loadfolders1()
{
    notYet();
}
bool mainWindow::populatelist1()
{
    notYet();
    return false;
}
void mainWindow::dragtimer1_Action()
{
    dragtimer1->stop();
}
void mainWindow::processtimer_Action()
{
    processtimer->stop();
}
void mainWindow::processall1()
{
}

// The filename changer.
void mainWindow::loadfiles2()
{
    notYet();
}
void mainWindow::loadfolders2()
{
    notYet();
}
void mainWindow::docount()
{
}
void mainWindow::dopreview()
{
    notYet();
}
void mainWindow::changecaseonly()
{
    notYet();
}
bool mainWindow::processnamechange()
{
    notYet();
    return false;
}
void mainWindow::loadcsv()
{
    notYet();
}
void mainWindow::savecsv()
{
    notYet();
}
void mainWindow::progresstimer_Action()
{
    progresstimer->stop();
}
void mainWindow::DoNameChange(int)
{
}

// Bates numbering.
void mainWindow::batesloadfiles()
{
    notYet();
}
void mainWindow::batesloadfolders()
{
    notYet();
}
bool mainWindow::batespopulatelist()
{
    notYet();
    return false;
}
