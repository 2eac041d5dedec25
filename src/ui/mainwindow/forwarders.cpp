// The window's feature methods and handlers under their own names, each
// handing over to the screen of its page, where the feature's code lives.

#include "ui/mainwindow/mainwindow.h"

#include "automator/gui/automatorscreen.h"
#include "bates/gui/batesscreen.h"
#include "optimizer/gui/optimizerscreen.h"
#include "optimizer/naming.h"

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

// ---- "PDF Optimizer" -----------------------------------------------------------

void mainWindow::loadfiles1()
{
    optimizerScreen->loadfiles1();
}

void mainWindow::loadfolders1()
{
    optimizerScreen->loadfolders1();
}

bool mainWindow::populatelist1()
{
    return optimizerScreen->populatelist1();
}

void mainWindow::ClearList()
{
    optimizerScreen->ClearList();
}

void mainWindow::addtolist1(const std::vector<lists::DropBufferRow> &table)
{
    optimizerScreen->addtolist1(table);
}

QString mainWindow::getfilesize(const QString &path)
{
    return pdfoptimizer::getfilesize(path);
}

void mainWindow::dragtimer1_Action()
{
    optimizerScreen->dragtimer1_Action();
}

void mainWindow::processtimer_Action()
{
    optimizerScreen->processtimer_Action();
}

void mainWindow::processall1()
{
    optimizerScreen->processall1();
}

void mainWindow::processthread_Run()
{
    optimizerScreen->processall1();
}
