// What a command says when the feature behind it cannot run: a conversion
// mode whose engine is missing from the engines table.

#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/dialogs.h"

void mainWindow::notYet()
{
    platform::dialogs::message(this, "This page cannot do that yet.");
}
