#pragma once
// The "Filename Changer" page of the main window.

#include <QWidget>

class mainWindow;

class RenamePage : public QWidget {
    Q_OBJECT
public:
    RenamePage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
