/*
 * Builds the preferences page and connects it to the user's preferences and the settings profiles.
 * Both work on the widget tree under the frame's window, so the calls pass that window rather than
 * the page. Only the two loading calls also hand over the option helpers, because restoring values
 * can leave controls that depend on each other out of step.
 */
#include "settings/gui/preferencesscreen.h"

#include "settings/gui/preferencespage.h"
#include "settings/gui/profilecommands.h"
#include "settings/gui/settingsstore.h"

#include <QStackedWidget>

PreferencesScreen::PreferencesScreen(const ScreenFrame &frame,
                                     std::function<void()> changefilenamebasedonimageformat,
                                     std::function<void()> checkcolorformat, QObject *parent)
    : QObject(parent), m_frame(frame),
      m_changefilenamebasedonimageformat(std::move(changefilenamebasedonimageformat)),
      m_checkcolorformat(std::move(checkcolorformat))
{
    setObjectName("preferencesScreen");
    preferences = new PreferencesPage(frame.tabPANEL1);
    preferences->useLastFolder(frame.thefolder);
}

settings::OptionHelpers PreferencesScreen::optionHelpers()
{
    // Filled by position, so the order must match the members of OptionHelpers. The lambda looks
    // up the page when it runs and must not outlive this screen.
    return settings::OptionHelpers{
        m_changefilenamebasedonimageformat,
        m_checkcolorformat,
        [this] { preferences->applyPdfVersionRule(); },
    };
}

void PreferencesScreen::savesettings()
{
    settings::SettingsStore::savesettings(m_frame.window);
}

void PreferencesScreen::loadsettings()
{
    settings::SettingsStore::loadsettings(m_frame.window, optionHelpers());
}

void PreferencesScreen::loadfromxml()
{
    settings::ProfileCommands::loadfromxml(m_frame.window, *m_frame.thefolder, m_frame.isrunning(),
                                           optionHelpers());
}

void PreferencesScreen::savetoxml()
{
    settings::ProfileCommands::savetoxml(m_frame.window, *m_frame.thefolder, m_frame.isrunning());
}
