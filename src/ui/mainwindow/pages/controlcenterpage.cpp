/*
 * Prepares the page widget and remembers the window passed in.
 */
#include "ui/mainwindow/pages/controlcenterpage.h"

#include "ui/mainwindow/pagegeometry.h"

ControlCenterPage::ControlCenterPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
