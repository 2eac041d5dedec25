#pragma once
// The menu bar: File (settings profiles, Quit), Edit (the standard editing
// commands on the focused text field or area) and Help (About, the help
// document, the update check). Every menu and item carries its name as
// objectName; the application object binds its handlers to the items by name,
// through the binder it hands in before the first bar is made.

#include <QMenuBar>
#include <functional>

class MainMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    // The shared instance, made on first use (and again once the window that
    // held the previous one is gone). Main thread only.
    static MainMenuBar *instance();
    // Called with every bar instance() makes, before it is handed out; empty:
    // the items do nothing beyond the editing commands and Quit.
    static void setItemBinder(std::function<void(MainMenuBar *)> binder);

    QAction *item(const QString &name) const;

private:
    MainMenuBar();
    void buildFileMenu();
    void buildEditMenu();
    void buildHelpMenu();
    void refreshEditItems();
    void enableEditItems();
};
