#pragma once
// The "Bates Numbering" page of the main window.

#include <QWidget>

class mainWindow;

class BatesPage : public QWidget {
    Q_OBJECT
public:
    BatesPage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
