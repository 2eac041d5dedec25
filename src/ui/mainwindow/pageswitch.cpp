// The page switch through the tab bar, the toolbar built for the page in
// front, and switching single toolbar items off and on.

#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/appearance.h"
#include "ui/mainwindow/toolbar.h"
#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QAction>
#include <QStackedWidget>

namespace
{

constexpr const char *kTabCaptions[] = {"Control Center",   "Preferences",     "PDF Optimizer",
                                        "Filename Changer", "Bates Numbering", "PDF to TIFF Automator"};

} // namespace

void mainWindow::tabbar_Opening()
{
    // Filling the bar selects no page: it starts on tab 0 without a selection
    // event, and the panel starts on page 0 by itself.
    tabbar->RemoveAll();
    tabbar->setRenderer(std::make_shared<XUITabBarRendererSafari>(tabbar));
    tabbar->setStyle(XUITabBarStyle::Safari());
    for (const char *caption : kTabCaptions)
        tabbar->AppendTab(QString::fromLatin1(caption), QPixmap(), QVariant(), false, true);
}

void mainWindow::tabbar_DidSelectTab(int index)
{
    if (index < 0 || index >= tabPANEL1->count())
        return;
    // The page first: the new toolbar reads it to choose its items.
    tabPANEL1->setCurrentIndex(index);
    installToolbar();
    updateCount();
}

void mainWindow::installToolbar()
{
    auto *bar = new NSToolbarMain(pageInFront(), platform::isDarkMode(), this);
    NSToolbarMain *previous = maintoolbar;
    maintoolbar = bar;
    if (previous) {
        insertToolBar(previous, bar);
        removeToolBar(previous);
        // A command of the previous toolbar may still be on the stack (a dialog
        // it opened brought this activation): delete it later.
        previous->deleteLater();
    } else {
        addToolBar(Qt::TopToolBarArea, bar);
    }
    bar->setVisible(true);
    connectToolbar();
}

void mainWindow::connectToolbar()
{
    using Command = void (mainWindow::*)();
    static const std::pair<const char *, Command> kCommands[] = {
        {"loadfiles", &mainWindow::NSToolbarLoadFiles_Action},
        {"loadfolders", &mainWindow::NSToolbarLoadFolders_Action},
        {"loadcsv", &mainWindow::NSToolbarLoadCSV_Action},
        {"savecsv", &mainWindow::NSToolbarSaveCSV_Action},
        {"clearlist", &mainWindow::NSToolbarClearList_Action},
        {"preview", &mainWindow::NSToolbarPreview_Action},
        {"start", &mainWindow::NSToolbarStart_Action},
        {"stop", &mainWindow::NSToolbarStop_Action},
        {"loadsettings", &mainWindow::NSToolbarLoadSettings_Action},
        {"savesettings", &mainWindow::NSToolbarSaveSettings_Action},
    };
    for (const auto &[identifier, command] : kCommands) {
        QAction *action = maintoolbar->item(QString::fromLatin1(identifier));
        if (!action)
            continue;
        connect(action, &QAction::triggered, this, command);
        if (m_itemsSwitchedOff.contains(QString::fromLatin1(identifier)))
            action->setEnabled(false);
    }
}

void mainWindow::toggletoolbar(const QString &identifier, bool enabled)
{
    // A renaming run switches its items off for its whole length; a toolbar
    // built meanwhile (page switch, activation) must not offer them again.
    const QString key = identifier.toLower();
    if (enabled)
        m_itemsSwitchedOff.removeAll(key);
    else if (!m_itemsSwitchedOff.contains(key))
        m_itemsSwitchedOff.append(key);
    if (!maintoolbar)
        return;
    for (QAction *action : maintoolbar->actions()) {
        if (action->objectName().compare(identifier, Qt::CaseInsensitive) == 0)
            action->setEnabled(enabled);
    }
}
