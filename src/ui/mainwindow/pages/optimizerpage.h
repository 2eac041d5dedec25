#pragma once
// The "PDF Optimizer" page of the main window.

#include <QWidget>

class mainWindow;

class OptimizerPage : public QWidget {
    Q_OBJECT
public:
    OptimizerPage(mainWindow *window, QWidget *parent);

private:
    mainWindow *m_window;
};
