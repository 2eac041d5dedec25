// The window's settings commands: the options kept in the user's preferences
// and the settings profiles, both with the option helpers of the pages.

#include "ui/mainwindow/mainwindow.h"

#include "convert/gui/controlcenterpage.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/profilecommands.h"
#include "settings/gui/settingsstore.h"

settings::OptionHelpers mainWindow::optionHelpers()
{
    return settings::OptionHelpers{
        [this] { controlCenter->changefilenamebasedonimageformat(); },
        [this] { controlCenter->checkcolorformat(); },
        [this] { preferences->applyPdfVersionRule(); },
    };
}

void mainWindow::savesettings()
{
    settings::SettingsStore::savesettings(this);
}

void mainWindow::loadsettings()
{
    settings::SettingsStore::loadsettings(this, optionHelpers());
}

void mainWindow::loadfromxml()
{
    settings::ProfileCommands::loadfromxml(this, thefolder, isrunning(), optionHelpers());
}

void mainWindow::savetoxml()
{
    settings::ProfileCommands::savetoxml(this, thefolder, isrunning());
}
