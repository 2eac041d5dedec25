#pragma once
// The "Preferences" screen: its page, and the options kept in the user's
// preferences and in settings profiles, read from and written to the controls
// of every page with the option helpers of "Control Center" and
// "Preferences". The page's option controls also feed the conversion's
// snapshot (the conversion screen borrows the page). Main thread only.

#include "ui/shared/screenframe.h"

#include <QObject>
#include <functional>

class PreferencesPage;
namespace settings
{
struct OptionHelpers;
}

class PreferencesScreen : public QObject
{
    Q_OBJECT
public:
    // Two of the option helpers are of "Control Center": its output name
    // follows the image format, and its colour-format rule.
    PreferencesScreen(const ScreenFrame &frame, std::function<void()> changefilenamebasedonimageformat,
                      std::function<void()> checkcolorformat, QObject *parent);

    PreferencesPage *preferences = nullptr;

    void savesettings();
    void loadsettings();
    // The profile commands do nothing while a run is marked running.
    void loadfromxml();
    void savetoxml();

private:
    // The helpers that restoring options runs once the values are in.
    settings::OptionHelpers optionHelpers();

    ScreenFrame m_frame;
    std::function<void()> m_changefilenamebasedonimageformat;
    std::function<void()> m_checkcolorformat;
};
