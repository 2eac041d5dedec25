#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/anchor.h"
#include "ui/mainwindow/pagegeometry.h"
#include "ui/mainwindow/pages/automatorpage.h"
#include "ui/mainwindow/pages/batespage.h"
#include "ui/mainwindow/pages/controlcenterpage.h"
#include "ui/mainwindow/pages/optimizerpage.h"
#include "ui/mainwindow/pages/preferencespage.h"
#include "ui/mainwindow/pages/renamepage.h"

#include <QStackedWidget>
#include <QTabBar>

mainWindow::mainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("mainWindow");
    Layout();
    CreateControls();
}

mainWindow::~mainWindow() = default;

void mainWindow::Layout()
{
    setWindowTitle("Folvane");
    auto *content = new QWidget(this);
    content->setObjectName("content");
    content->setMinimumSize(pagegeometry::kWindowSize);
    content->resize(pagegeometry::kWindowSize);
    setCentralWidget(content);
}

void mainWindow::CreateControls()
{
    QWidget *content = centralWidget();

    tabbar = new QTabBar(content);
    tabbar->setObjectName("tabbar");
    platform::place(tabbar, 0, 0, 1110, 28, platform::LeftTop | platform::Edge::Right);

    tabPANEL1 = new QStackedWidget(content);
    tabPANEL1->setObjectName("tabPANEL1");
    platform::place(tabPANEL1, 0, 29, 1110, 591, platform::AllEdges);

    controlCenter = new ControlCenterPage(this, tabPANEL1);
    preferences = new PreferencesPage(this, tabPANEL1);
    optimizer = new OptimizerPage(this, tabPANEL1);
    renamer = new RenamePage(this, tabPANEL1);
    bates = new BatesPage(this, tabPANEL1);
    automator = new AutomatorPage(this, tabPANEL1);
    for (QWidget *page : {static_cast<QWidget *>(controlCenter), static_cast<QWidget *>(preferences),
                          static_cast<QWidget *>(optimizer), static_cast<QWidget *>(renamer),
                          static_cast<QWidget *>(bates), static_cast<QWidget *>(automator)})
        tabPANEL1->addWidget(page);

    for (const char *caption : {"Control Center", "Preferences", "PDF Optimizer", "Filename Changer",
                                "Bates Numbering", "PDF to TIFF Automator"})
        tabbar->addTab(QString::fromLatin1(caption));
    connect(tabbar, &QTabBar::currentChanged, tabPANEL1, &QStackedWidget::setCurrentIndex);
}
