/*
 * Builds the main window, connects it to the feature screens and takes it down again. The
 * constructor makes the content area first, then the status strip, tab bar and page panel, and
 * last the six screens, whose pages fill the panel. Each screen receives a ScreenFrame with the
 * shared widgets and with calls that lead back into the window. The run queries ask the screens'
 * run states directly, so they work only once the screens exist. On destruction the workers end
 * before the screens they use.
 */
#include "ui/mainwindow/mainwindow.h"

#include "platform/filecalls.h"

#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "bates/gui/batespage.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/controlcenterpage.h"
#include "convert/gui/conversionscreen.h"
#include "optimizer/gui/optimizerpage.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/gui/anchor.h"
#include "rename/gui/renamepage.h"
#include "rename/gui/renamescreen.h"
#include "run/runstate.h"
#include "run/runworker.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"
#include "ui/mainwindow/menubar.h"
#include "ui/shared/offwindow.h"
#include "ui/shared/pagegeometry.h"
#include "ui/shared/screenframe.h"
#include "ui/tabbar/xuitabbar.h"

#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

namespace
{

constexpr QSize kMaximumSize{32000, 32000};

// Labels of the status strip keep black text in either appearance.
void paintTextBlack(QWidget *control)
{
    // This is a copy of the palette with two roles changed. setColor() without a colour group
    // covers the active, inactive and disabled states alike.
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    control->setPalette(palette);
}

// A pixelSize of 0 or less keeps the default font's size, as for totalCount, which passes 0.
QFont stripFont(int pixelSize, bool italic)
{
    QFont font;
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

} // namespace

mainWindow::mainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("mainWindow");
    // The year has to be set before CreateControls(), because Label1_Opening() puts it into the
    // notice.
    m_year = QDate::currentDate().toString("yyyy");
    Layout();
    CreateControls();
}

mainWindow::~mainWindow()
{
    // The workers run code of the screens: they end before the screens go,
    // and so does every call on a file that they wait for.
    quitEveryCall();
    // findChildren() looks through all descendants and returns a finished list, so deleting
    // workers does not disturb the loop.
    for (RunWorker *worker : findChildren<RunWorker *>())
        delete worker;
    // Start's checks read the screens' stop flags: they end too, at once
    // now that every call on a file has been quit.
    offwindow::askers().waitForDone();
}

void mainWindow::Layout()
{
    setMenuBar(MainMenuBar::instance());
    auto *content = new QWidget(this);
    content->setObjectName("content");
    // The limits are set on the content and not on the window, so the menu bar and toolbar take
    // their height in addition to it.
    content->setMinimumSize(pagegeometry::kWindowSize);
    content->setMaximumSize(kMaximumSize);
    content->resize(pagegeometry::kWindowSize);
    setCentralWidget(content);
    setWindowTitle("Folvane");
}

void mainWindow::CreateControls()
{
    _CreateControls0();
    // The pages come after the shared controls: screenFrame() copies the pointers to the panel,
    // progress bar and count label, which would still be null earlier.
    createPages();
    // Opening handlers of the window-wide controls.
    tabbar_Opening();
    // Replaces the text that _CreateControls0() gave the label. With m_year "2031" the notice
    // reads 2016–2031.
    Label1_Opening();
    // A press on any enabled tab selects it, also the tab already in front.
    connect(tabbar, &XUITabBar::DidSelectTab, this,
            [this](const XUITabBarItemPtr &, int index) { tabbar_DidSelectTab(index); });
}

void mainWindow::_CreateControls0()
{
    QWidget *content = centralWidget();
    using platform::Edge;

    RoundRectangle1 = new QFrame(content);
    RoundRectangle1->setObjectName("RoundRectangle1");
    RoundRectangle1->setFrameShape(QFrame::NoFrame);
    RoundRectangle1->setFocusPolicy(Qt::NoFocus);
    platform::place(RoundRectangle1, 0, 624, 1110, 26, Edge::Left | Edge::Right | Edge::Bottom);

    Label1 = new QLabel(RoundRectangle1);
    Label1->setObjectName("Label1");
    paintTextBlack(Label1);
    Label1->setFont(stripFont(12, true));
    Label1->setText(QString::fromUtf8("\u00A9 2016\u20132024 Brindlecote. All rights reserved."));
    platform::place(Label1, 10, 627, 317, 20, Edge::Left | Edge::Top | Edge::Bottom);

    totalCount = new QLabel("Files On List : 0", RoundRectangle1);
    totalCount->setObjectName("totalCount");
    paintTextBlack(totalCount);
    totalCount->setFont(stripFont(0, false));
    platform::place(totalCount, 339, 627, 169, 20, Edge::Left | Edge::Top | Edge::Bottom);

    ProgressBar1 = new QProgressBar(RoundRectangle1);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(50);
    ProgressBar1->setTextVisible(false);
    platform::place(ProgressBar1, 581, 628, 519, 20, platform::AllEdges);

    createNonVisualMembers();

    tabbar = new XUITabBar(content);
    tabbar->setObjectName("tabbar");
    platform::place(tabbar, 0, 0, 1110, 28, platform::LeftTop | Edge::Right);
    tabbar->setFocusPolicy(Qt::NoFocus);
    tabbar->setHasLeftMenuButton(false);
    tabbar->setHasRightMenuButton(false);
    tabbar->AllowDragReordering = false;
    tabbar->HasLeftBorder = true;
    tabbar->HasRightBorder = true;
    tabbar->setScrollPosX(0);
    tabbar->FirstTabIsFixed = true;

    // The panel begins at 29, one below the tab bar's height of 28, and ends at 29 + 591 = 620,
    // four above the status strip at 624. A change to one of these heights calls for a change to
    // its neighbours.
    tabPANEL1 = new QStackedWidget(content);
    tabPANEL1->setObjectName("tabPANEL1");
    tabPANEL1->setFocusPolicy(Qt::NoFocus);
    platform::place(tabPANEL1, 0, 29, 1110, 591, platform::AllEdges);
}

void mainWindow::createPages()
{
    const ScreenFrame frame = screenFrame();
    conversionScreen = new ConversionScreen(frame, this);
    ControlCenterPage *controlCenter = conversionScreen->controlCenter;
    // Control Center and Preferences need each other. The conversion screen is made first, its
    // page is captured by value so that the callbacks still hold it after this method returns, and
    // usePreferences() then closes the circle.
    preferencesScreen = new PreferencesScreen(
        frame, [controlCenter] { controlCenter->changefilenamebasedonimageformat(); },
        [controlCenter] { controlCenter->checkcolorformat(); }, this);
    conversionScreen->usePreferences(preferencesScreen->preferences);
    optimizerScreen = new OptimizerScreen(frame, this);
    renameScreen = new RenameScreen(frame, this);
    batesScreen = new BatesScreen(frame, this);
    automatorScreen = new AutomatorScreen(frame, this);
    // The conversion list finds controls of other pages by name.
    conversionScreen->createList();
    // The order here sets the page indexes that pageInFront() returns and the toolbar commands
    // switch on: Control Center is 0, Preferences 1, the optimizer 2, renaming 3, Bates 4 and the
    // automator 5.
    for (QWidget *page : std::initializer_list<QWidget *>{
             conversionScreen->controlCenter, preferencesScreen->preferences, optimizerScreen->optimizer,
             renameScreen->renamer, batesScreen->bates, automatorScreen->automator})
        tabPANEL1->addWidget(page);
    tabPANEL1->setCurrentIndex(0);
}

ScreenFrame mainWindow::screenFrame()
{
    ScreenFrame frame;
    frame.window = this;
    frame.tabPANEL1 = tabPANEL1;
    frame.ProgressBar1 = ProgressBar1;
    frame.totalCount = totalCount;
    // Passed by address, so the screens share the window's one folder and do not each get a copy.
    frame.thefolder = &thefolder;
    // Through the window, so that its own versions of these are what the
    // screens call.
    frame.isrunning = [this] { return isrunning(); };
    frame.updateCount = [this] { updateCount(); };
    frame.docount = [this] { docount(); };
    frame.savesettings = [this] { savesettings(); };
    frame.toggletoolbar = [this](const QString &identifier, bool enabled) {
        toggletoolbar(identifier, enabled);
    };
    return frame;
}

// Preferences has no run and is left out. The pointers lead into the screens, so they must not be
// kept beyond the screens' lifetime.
std::vector<RunState *> mainWindow::runStates()
{
    return {&conversionScreen->conversionRun, &optimizerScreen->optimizerRun, &renameScreen->renameRun,
            &batesScreen->batesRun, &automatorScreen->automatorRun};
}

// Renaming, Bates and automator runs do not count here, although runStates() lists them; the
// toolbar's load and clear commands stay open during those.
bool mainWindow::isrunning() const
{
    return conversionScreen->conversionRun.isrunning() || optimizerScreen->optimizerRun.isrunning();
}

// Gives 0 while the panel has not been created, and -1, from QStackedWidget, while it has no
// pages.
int mainWindow::pageInFront() const
{
    return tabPANEL1 ? tabPANEL1->currentIndex() : 0;
}
