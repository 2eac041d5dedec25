/*
 * Applies the shared page preparation and retains the window pointer.
 */
#include "ui/mainwindow/pages/renamepage.h"

#include "ui/mainwindow/pagegeometry.h"

RenamePage::RenamePage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
