// The page switch through the tab bar, the toolbar built for the page in
// front, and switching single toolbar items off and on.

#include "ui/mainwindow/mainwindow.h"

#include "app/gui/appearance.h"
#include "ui/mainwindow/toolbar.h"

#include <QAction>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>

namespace
{

constexpr const char *kTabCaptions[] = {"Control Center",   "Preferences",     "PDF Optimizer",
                                        "Filename Changer", "Bates Numbering", "PDF to TIFF Automator"};

} // namespace

void mainWindow::tabbar_Opening()
{
    // Filling the bar selects no page: the panel starts on page 0 by itself.
    const QSignalBlocker quiet(tabbar);
    for (int index = tabbar->count() - 1; index >= 0; --index)
        tabbar->removeTab(index);
    for (const char *caption : kTabCaptions)
        tabbar->addTab(QString::fromLatin1(caption));
    tabbar->setCurrentIndex(0);
}

void mainWindow::tabbar_DidSelectTab(int index)
{
    if (index < 0 || index >= tabPANEL1->count())
        return;
    // The page first: the new toolbar reads it to choose its items.
    tabPANEL1->setCurrentIndex(index);
    installToolbar();
    updateCount();
    // A page that was hidden while the window changed size takes its new size
    // only now; its splitter follows its groups again.
    Event_Resizing();
}

void mainWindow::installToolbar()
{
    auto *bar = new NSToolbarMain(pageInFront(), appearance::isDarkMode(), this);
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
