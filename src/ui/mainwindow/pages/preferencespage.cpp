/*
 * Prepares the page widget and stores its window pointer.
 */
#include "ui/mainwindow/pages/preferencespage.h"

#include "ui/mainwindow/pagegeometry.h"

PreferencesPage::PreferencesPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
