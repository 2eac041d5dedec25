/*
 * Gives a page the panel's starting size and its place in the window.
 */
#include "ui/shared/pagegeometry.h"

#include "platform/gui/anchor.h"

#include <QWidget>

void preparePage(QWidget *page)
{
    page->resize(pagegeometry::kPanelSize);
    platform::setWindowOrigin(page, pagegeometry::kPanelOrigin);
}
