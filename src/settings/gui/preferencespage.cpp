/*
 * Builds the preferences page once, in its constructor, and connects its groups to a draggable
 * splitter. The builders create the controls, WindowSplitter1_Open() then registers them with the
 * splitter, and from there resizeEvent() keeps the splitter in step with the page's size.
 */
#include "settings/gui/preferencespage.h"

#include "platform/gui/windowsplitter.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagegeometry.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

using namespace pagecontrols;

PreferencesPage::PreferencesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("PreferencesPage");
    preparePage(this);
    createGeneralSettings();
    createPdfSettings();
    createCaptionSettings();
    createCaptionPlacement();
    createWatermarkSettings();
    createTiffSettings();
    createSplitter();
    createMetadataSettings();

    // Must follow all the builders: it passes on the group and control pointers as they are now,
    // so one assigned later would not reach the splitter.
    WindowSplitter1_Open();
    watermarkpic_Opening();
}

void PreferencesPage::createSplitter()
{
    // The page owns the splitter as its parent. It starts without controls, which join in
    // WindowSplitter1_Open().
    WindowSplitter1 = new platform::WindowSplitter(this);
    WindowSplitter1->setObjectName("WindowSplitter1");
    platform::place(WindowSplitter1, 538, 29, 20, 579, LTB);
    WindowSplitter1->setMinBeforeArea(545);
    WindowSplitter1->setMinAfterArea(545);
}

void PreferencesPage::WindowSplitter1_Open()
{
    WindowSplitter1->AddControl(GroupBox8, true);
    WindowSplitter1->AddControl(GroupBox6, false);
    WindowSplitter1->AddControl(GroupBox9, true);
    WindowSplitter1->AddControl(GroupBox11, true);
    WindowSplitter1->AddControl(GroupBox5, false);
    WindowSplitter1->AddControl(GroupBox10, false);
    WindowSplitter1->AddControl(Label37, false);
    WindowSplitter1->AddControl(copyrighttag, false);
    WindowSplitter1->AddControl(useforallmeta, false);
}

void PreferencesPage::resizeEvent(QResizeEvent *event)
{
    // The base class handles the event first; the splitter step is skipped while there is no
    // splitter.
    QWidget::resizeEvent(event);
    // The anchoring helper has placed the groups by now; the splitter adds the
    // distance the user dragged it.
    if (WindowSplitter1)
        WindowSplitter1->followParentResize();
}
