#pragma once
// The "Control Center" page of the main window.

#include <QWidget>

class mainWindow;

class ControlCenterPage : public QWidget {
    Q_OBJECT
public:
    ControlCenterPage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
