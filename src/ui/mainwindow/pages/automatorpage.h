#pragma once
// The "PDF to TIFF Automator" page of the main window.

#include <QWidget>

class mainWindow;

class AutomatorPage : public QWidget {
    Q_OBJECT
public:
    AutomatorPage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
