/*
 * Prepares the page widget and keeps the window pointer it receives.
 */
#include "ui/mainwindow/pages/automatorpage.h"

#include "ui/mainwindow/pagegeometry.h"

AutomatorPage::AutomatorPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
