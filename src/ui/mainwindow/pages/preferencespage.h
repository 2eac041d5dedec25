#pragma once
// The "Preferences" page of the main window.

#include <QWidget>

class mainWindow;

class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    PreferencesPage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
