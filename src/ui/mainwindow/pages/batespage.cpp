#include "ui/mainwindow/pages/batespage.h"

#include "ui/mainwindow/pagegeometry.h"

BatesPage::BatesPage(mainWindow *window, QWidget *parent) : QWidget(parent), m_window(window)
{
    preparePage(this);
}
