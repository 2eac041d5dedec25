/*
 * Runs the common page preparation and holds the window pointer.
 */
#include "ui/mainwindow/pages/optimizerpage.h"

#include "ui/mainwindow/pagegeometry.h"

OptimizerPage::OptimizerPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
