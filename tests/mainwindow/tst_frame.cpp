// The window's frame, status strip, tabs, initial state, timers and threads.

#include "automator/gui/automatorscreen.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "mainwindow/windowfixture.h"
#include "optimizer/gui/optimizerscreen.h"
#include "rename/gui/renamescreen.h"
#include "run/runworker.h"
#include "ui/mainwindow/toolbar.h"
#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace
{

// Gives the control's rectangle in the coordinates of the "content" widget, so controls nested at
// different depths can be compared with one another. The content widget has to be an ancestor of
// the control, as mapTo requires.
QRect windowRect(QWidget *control)
{
    QWidget *content = control->window()->findChild<QWidget *>("content");
    return QRect(control->mapTo(content, QPoint(0, 0)), control->size());
}

// Where a tab lies in the bar, once the bar has drawn its tabs.
QPoint tabCentre(XUITabBar *bar, int index)
{
    // Bounds is empty until the bar has painted, so call showWithTabs first. The bounds ignore
    // scrolling: with a centre at x 300 and ScrollPosX 40, the point to click is x 260. Without
    // bounds the result is (-1, -1), a point outside the bar.
    const std::optional<QRectF> bounds = bar->Tabs().at(index)->Bounds;
    return bounds ? bounds->center().toPoint() - QPoint(bar->ScrollPosX(), 0) : QPoint(-1, -1);
}

// Shows the window and waits until its tab bar has drawn its tabs.
bool showWithTabs(TestWindow &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // repaint() paints before it returns, where update() would only queue a paint, so the bounds
    // can be checked straight away.
    window.tabbar->repaint();
    const QList<XUITabBarItemPtr> &tabs = window.tabbar->Tabs();
    return std::all_of(tabs.begin(), tabs.end(),
                       [](const XUITabBarItemPtr &tab) { return bool(tab->Bounds); });
}

} // namespace

// Each test builds its own TestWindow, so nothing carries over from one to the next. How far the
// window is taken matters: some tests look at it as constructed, others first run Event_Opening
// and show it.
class tst_frame : public QObject
{
    Q_OBJECT
private slots:
    void stateStartsWithItsInitialValues();
    void statusStripFollowsTheWindow();
    void tabsInOrderWithoutSelectionEvent();
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row, so the two names must change together.
    void tabSelectionSwitchesPageToolbarAndCount_data();
    void tabSelectionSwitchesPageToolbarAndCount();
    void pressingTheTabInFrontRebuildsAll();
    void timersAndThreadsAtCreation();
};

void tst_frame::stateStartsWithItsInitialValues()
{
    // Neither Event_Opening nor show is called, so the values checked are those left by
    // construction alone.
    TestWindow window;
    QCOMPARE(window.conversionScreen->options.mpdfversionnumber, qint64(4));
    QCOMPARE(window.conversionScreen->options.mwatermarkalignment, QString("0"));
    QCOMPARE(window.conversionScreen->options.mtexttransparency, 0.0);
    QCOMPARE(window.conversionScreen->options.monefileonefolder, false);
    QCOMPARE(window.conversionScreen->options.mtextred + window.conversionScreen->options.mtextgreen +
                 window.conversionScreen->options.mtextblue,
             qint64(0));
    QCOMPARE(window.batesScreen->options.mbfontcolor, QColor(0, 0, 0));
    QVERIFY(window.conversionScreen->filelist.empty());
    QVERIFY(window.conversionScreen->pagesarray.isEmpty());
    QCOMPARE(window.automatorScreen->automatorRun.lastLine(), 0);
    QVERIFY(!window.automatorScreen->autostart);
    QVERIFY(window.thefolder.isEmpty());
    // The toolbar pointer stays null until the window is opened or a tab is selected.
    QVERIFY(!window.maintoolbar);
    // Each screen owns a separate RunState, and all five must start idle, with no stop requested
    // and no text or errors left to show.
    for (RunState *run : {&window.conversionScreen->conversionRun, &window.optimizerScreen->optimizerRun,
                          &window.renameScreen->renameRun, &window.batesScreen->batesRun,
                          &window.automatorScreen->automatorRun}) {
        QVERIFY(!run->isrunning());
        QVERIFY(!run->boliao());
        QVERIFY(!run->stopRequested());
        QCOMPARE(run->nowvalue(), qint64(0));
        QVERIFY(run->texttoadd().isEmpty());
        QVERIFY(run->errorlist().isEmpty());
    }
    QVERIFY(!window.isrunning());
}

void tst_frame::statusStripFollowsTheWindow()
{
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.totalCount->text(), QString("Files On List : 0"));
    QCOMPARE(window.ProgressBar1->maximum(), 100);
    QCOMPARE(window.ProgressBar1->value(), 50);

    // At the opening height of 652 the strip and the panel keep their distance
    // to the bottom edge.
    QCOMPARE(windowRect(window.RoundRectangle1), QRect(0, 626, 1110, 26));
    QCOMPARE(windowRect(window.Label1), QRect(10, 629, 317, 20));
    QCOMPARE(windowRect(window.totalCount), QRect(339, 629, 169, 20));
    QCOMPARE(windowRect(window.ProgressBar1), QRect(581, 630, 519, 20));
    QCOMPARE(windowRect(window.tabbar), QRect(0, 0, 1110, 28));
    // The panel ends at 29 + 593 = 622, which leaves 4 above the strip at 626. After the resize it
    // ends at 29 + 693 = 722, again 4 above the strip at 726.
    QCOMPARE(windowRect(window.tabPANEL1), QRect(0, 29, 1110, 593));

    const QSize before = window.size();
    // The size is changed relative to the window's own, since the expected figures are for the
    // central widget: 1110 x 652 grows to 1310 x 752. The layout may follow later, hence the
    // retrying comparison.
    window.resize(before + QSize(200, 100));
    QTRY_COMPARE(window.centralWidget()->size(), QSize(1310, 752));
    // The extra 100 in height moves the strip down from 626 to 726 and leaves its height at 26;
    // the extra 200 in width goes to the strip and the progress bar, while the two labels keep
    // their widths.
    QCOMPARE(windowRect(window.RoundRectangle1), QRect(0, 726, 1310, 26));
    QCOMPARE(windowRect(window.Label1), QRect(10, 729, 317, 20));
    QCOMPARE(windowRect(window.totalCount), QRect(339, 729, 169, 20));
    QCOMPARE(windowRect(window.ProgressBar1), QRect(581, 730, 719, 20)); // ends 10 before the strip's end
    QCOMPARE(windowRect(window.tabbar), QRect(0, 0, 1310, 28));
    QCOMPARE(windowRect(window.tabPANEL1), QRect(0, 29, 1310, 693));
}

void tst_frame::tabsInOrderWithoutSelectionEvent()
{
    // Event_Opening is left out on purpose: it builds a toolbar, which would spoil the last check
    // below.
    TestWindow window;
    QStringList captions;
    for (const XUITabBarItemPtr &tab : window.tabbar->Tabs()) {
        captions << tab->Caption;
        QVERIFY(!tab->Closable);
        QVERIFY(tab->Enabled);
        QVERIFY(tab->Icon.isNull());
        QVERIFY(!tab->Tag.isValid());
    }
    QCOMPARE(captions, (QStringList{"Control Center", "Preferences", "PDF Optimizer", "Filename Changer",
                                    "Bates Numbering", "PDF to TIFF Automator"}));
    QCOMPARE(window.tabbar->SelectedTabIndex(), 0);
    QCOMPARE(window.tabPANEL1->currentIndex(), 0);
    // The bar is drawn in the Safari look and offers no reordering or menu buttons.
    QVERIFY(window.tabbar->Renderer());
    QCOMPARE(window.tabbar->Renderer()->Name(), QString("Safari"));
    QCOMPARE(window.tabbar->Style()->Name, QString("Safari"));
    QVERIFY(!window.tabbar->AllowDragReordering);
    QVERIFY(window.tabbar->FirstTabIsFixed);
    QVERIFY(window.tabbar->HasLeftBorder && window.tabbar->HasRightBorder);
    QVERIFY(!window.tabbar->HasLeftMenuButton() && !window.tabbar->HasRightMenuButton());
    QCOMPARE(window.tabbar->focusPolicy(), Qt::NoFocus);
    QCOMPARE(window.tabPANEL1->count(), 6);
    // Filling the tab bar raised no selection: no toolbar was built.
    QVERIFY(!window.maintoolbar);
}

void tst_frame::tabSelectionSwitchesPageToolbarAndCount_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("renamingItems");
    // Only tab 3, "Filename Changer", expects the toolbar with "loadcsv" in place of "stop". Row 0
    // clicks the tab that is already in front and must give the same result as a change of tab.
    for (int tab = 0; tab < 6; ++tab)
        QTest::addRow("tab %d", tab) << tab << (tab == 3);
}

void tst_frame::tabSelectionSwitchesPageToolbarAndCount()
{
    QFETCH(int, tab);
    QFETCH(bool, renamingItems);
    TestWindow window;
    window.Event_Opening();
    QVERIFY(showWithTabs(window));
    // Opening records calls of its own, so the list is emptied to leave only what the click
    // causes.
    window.calls.clear();
    QTest::mouseClick(window.tabbar, Qt::LeftButton, {}, tabCentre(window.tabbar, tab));
    QCOMPARE(window.tabbar->SelectedTabIndex(), tab);
    QCOMPARE(window.tabPANEL1->currentIndex(), tab);
    QCOMPARE(window.pageInFront(), tab);
    QCOMPARE(bool(window.maintoolbar->item("loadcsv")), renamingItems);
    QCOMPARE(bool(window.maintoolbar->item("stop")), !renamingItems);
    // Comparing the whole list also fails if the count is updated twice or another recorded call
    // slips in.
    QCOMPARE(window.calls, QStringList{"updateCount"});
}

void tst_frame::pressingTheTabInFrontRebuildsAll()
{
    TestWindow window;
    window.Event_Opening();
    QVERIFY(showWithTabs(window));
    // Kept only to compare addresses; it must not be dereferenced after the click, which replaces
    // the toolbar.
    NSToolbarMain *before = window.maintoolbar;
    window.calls.clear();
    QTest::mouseClick(window.tabbar, Qt::LeftButton, {}, tabCentre(window.tabbar, 0));
    QVERIFY(window.maintoolbar != before);
    QCOMPARE(window.calls, QStringList{"updateCount"});
    QCOMPARE(window.pageInFront(), 0);
}

void tst_frame::timersAndThreadsAtCreation()
{
    TestWindow window;
    struct TimerCase {
        const char *name;
        int period;
        bool singleShot;
        bool active;
    };
    // The columns are name, interval in milliseconds, single shot and active. A single-shot timer
    // of 0 fires once when control returns to the event loop. Only "perquatimer" already runs at
    // creation.
    const TimerCase timers[] = {{"dragtimer", 0, true, false},       {"updatetimer", 10, false, false},
                                {"dragtimer1", 0, true, false},      {"processtimer", 10, false, false},
                                {"progresstimer", 10, false, false}, {"perquatimer", 500, false, true}};
    for (const TimerCase &expected : timers) {
        auto *timer = window.findChild<QTimer *>(expected.name);
        // A missing timer ends the test here with its name in the message, before the pointer is
        // used.
        QVERIFY2(timer, expected.name);
        QCOMPARE(timer->interval(), expected.period);
        QCOMPARE(timer->isSingleShot(), expected.singleShot);
        QCOMPARE(timer->isActive(), expected.active);
    }
    // Several workers share one state: both conversion threads report to conversionRun and all
    // three renaming threads to renameRun.
    const std::pair<const char *, RunState *> threads[] = {
        {"processallthread", &window.conversionScreen->conversionRun},
        {"processallpdfthread", &window.conversionScreen->conversionRun},
        {"processthread", &window.optimizerScreen->optimizerRun},
        {"progressthread", &window.renameScreen->renameRun},
        {"progressthread1", &window.renameScreen->renameRun},
        {"progressthread2", &window.renameScreen->renameRun}};
    for (const auto &[name, run] : threads) {
        auto *thread = window.findChild<RunWorker *>(name);
        QVERIFY2(thread, name);
        QVERIFY(!thread->isRunning());
        // Addresses are compared, so a worker holding an equal copy of the state would fail.
        QCOMPARE(&thread->state(), run);
    }
}

QTEST_MAIN(tst_frame)
#include "tst_frame.moc"
