// The toolbar's settings-profile, preview and CSV commands.

#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/dialogs.h"
#include "ui/shared/controlaccess.h"

// Does nothing, and shows no message, while isrunning() holds; loading settings keeps the same
// rule.
void mainWindow::NSToolbarSaveSettings_Action()
{
    if (!isrunning())
        savetoxml();
}

void mainWindow::NSToolbarLoadSettings_Action()
{
    if (!isrunning())
        loadfromxml();
}

void mainWindow::NSToolbarPreview_Action()
{
    // Tested before the row count: with this box ticked even an empty list leads to
    // changecaseonly() or the "All Done" message, and dopreview() is not called.
    if (controls::isTicked(this, "dontmesswiththelist")) {
        if (controls::isTicked(this, "justcheckthefilecase"))
            changecaseonly();
        else
            platform::dialogs::message(this, "All Done");
        return;
    }
    if (controls::rowCount(this, "Listbox3") > 0)
        dopreview();
    else
        platform::dialogs::message(this, "Nothing to Process");
}

void mainWindow::NSToolbarLoadCSV_Action()
{
    loadcsv();
}

void mainWindow::NSToolbarSaveCSV_Action()
{
    savecsv();
}
