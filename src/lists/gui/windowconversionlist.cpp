// The window's share of the conversion list: its list methods and the drop
// timer hand over to the list's controller.

#include "ui/mainwindow/mainwindow.h"

#include "lists/gui/conversionlistcontroller.h"

void mainWindow::loadfiles()
{
    conversionList->loadfiles();
}

void mainWindow::loadfolders()
{
    // The toolbar has just put the chosen file-type filter into loadfoldertype.
    conversionList->loadfoldertype = loadfoldertype;
    conversionList->loadfolders();
}

void mainWindow::updateCount()
{
    conversionList->updateCount();
}

void mainWindow::dragtimer_Action()
{
    conversionList->dragtimer_Action();
}

void mainWindow::populatelist()
{
    // The run reads only this copy, so later changes to the list never reach it.
    filelist = conversionList->populatelist();
    llistcount = qint64(filelist.size()) - 1;
}
