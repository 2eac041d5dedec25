// The window's feature methods and handlers under their own names, each
// handing over to the screen of its page, where the feature's code lives.

#include "ui/mainwindow/mainwindow.h"

#include "automator/gui/automatorscreen.h"
#include "bates/gui/batesscreen.h"

// ---- "Bates Numbering" --------------------------------------------------------

void mainWindow::batesloadfiles()
{
    batesScreen->batesloadfiles();
}

void mainWindow::batesloadfolders()
{
    batesScreen->batesloadfolders();
}

bool mainWindow::batespopulatelist()
{
    return batesScreen->batespopulatelist();
}

void mainWindow::batesendtimer_Action()
{
    batesScreen->batesendtimer_Action();
}

// ---- "PDF to TIFF Automator" --------------------------------------------------

void mainWindow::statusupdate(const QString &message)
{
    automatorScreen->statusupdate(message);
}

void mainWindow::autoStartbtn_Pressed()
{
    automatorScreen->autoStartbtn_Pressed();
}

void mainWindow::autothread_Run(const AutomatorOptions &options, automator::Wakeup &wakeup)
{
    automatorScreen->autothread_Run(options, wakeup);
}
