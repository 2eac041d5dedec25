// The toolbar: its items per page, their labels, tooltips and pictures, its
// rebuilding on page switches and activation, and switching items off.

#include "convert/gui/conversionscreen.h"
#include "mainwindow/windowfixture.h"
#include "ui/mainwindow/toolbar.h"

#include <QAction>
#include <QHelpEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace
{

// Order and repeats count, as these lists are compared element by element with what the toolbar
// shows. The renaming page adds the CSV and preview items and has no "stop", which is why tests
// that need "stop" use page 0 and tests that need the others use page 3.
const QStringList kOtherPages{"loadfiles", "loadfolders", "fixedspace",    "clearlist",    "flexiblespace",
                              "start",     "stop",        "flexiblespace", "loadsettings", "savesettings"};
const QStringList kRenamingPage{"loadfiles",  "loadfolders",   "loadcsv",       "savecsv",
                                "fixedspace", "clearlist",     "flexiblespace", "preview",
                                "start",      "flexiblespace", "loadsettings",  "savesettings"};

// An icon whose picture could not be loaded gives a null image of height 0, so the loops never run
// and the result is false. A picture that loads but is fully transparent fails as well; one pixel
// with an alpha above 0 is enough to pass.
bool hasVisiblePixels(const QIcon &icon)
{
    const QImage image = icon.pixmap(30, 30).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

// Some tests build an NSToolbarMain on its own from a page number and a dark flag, to look at
// labels, pictures and tooltips. The others go through a TestWindow, because replacing the
// toolbar, carrying over switched-off items and running commands are joint work of window and
// toolbar.
class tst_toolbar : public QObject
{
    Q_OBJECT
private slots:
    void itemsFollowThePageInFront_data();
    void itemsFollowThePageInFront();
    void labelsAndTooltips_data();
    void labelsAndTooltips();
    void stopShowsNoTooltip();
    void picturesFollowTheAppearance_data();
    void picturesFollowTheAppearance();
    void identifiersOutsideTheTableMakeNoItem();
    void pageSwitchAndActivationInstallANewToolbar();
    void toggletoolbarMatchesWithoutCaseAndCarriesOver();
    void itemsRunTheirCommands();
};

void tst_toolbar::itemsFollowThePageInFront_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("identifiers");
    QTest::newRow("Control Center") << 0 << kOtherPages;
    QTest::newRow("Preferences") << 1 << kOtherPages;
    QTest::newRow("PDF Optimizer") << 2 << kOtherPages;
    QTest::newRow("Filename Changer") << 3 << kRenamingPage;
    QTest::newRow("Bates Numbering") << 4 << kOtherPages;
    QTest::newRow("PDF to TIFF Automator") << 5 << kOtherPages;
}

void tst_toolbar::itemsFollowThePageInFront()
{
    QFETCH(int, page);
    QFETCH(QStringList, identifiers);
    TestWindow window;
    window.Event_Opening();
    window.tabbar_DidSelectTab(page);
    // Three views of the same order must agree: the identifiers the toolbar was given, those it
    // allows, and those it really displays, spaces included.
    QCOMPARE(window.maintoolbar->ItemIdentifiers, identifiers);
    QCOMPARE(window.maintoolbar->AllowEdit, identifiers);
    QCOMPARE(displayedIdentifiers(window.maintoolbar), identifiers);
    // Covers every action, separators and spaces too: a newly opened window has nothing switched
    // off.
    for (QAction *action : window.maintoolbar->actions())
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
}

// Label and tooltip are separate texts. They differ for the two CSV items, where "Save As CSV
// File" has the tooltip "Export As CSV File", so neither can be derived from the other. "stop" is
// absent because the test uses the renaming page's bar, and its tooltip has a test of its own.
void tst_toolbar::labelsAndTooltips_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("loadfiles") << "loadfiles"
                               << "Load Files"
                               << "Load Files";
    QTest::newRow("loadfolders") << "loadfolders"
                                 << "Load Folders"
                                 << "Load Folders";
    QTest::newRow("loadcsv") << "loadcsv"
                             << "Load CSV File"
                             << "Load CSV";
    QTest::newRow("savecsv") << "savecsv"
                             << "Save As CSV File"
                             << "Export As CSV File";
    QTest::newRow("clearlist") << "clearlist"
                               << "Clear List"
                               << "Clear List";
    QTest::newRow("preview") << "preview"
                             << "Preview New Filenames"
                             << "Preview New Filenames";
    QTest::newRow("start") << "start"
                           << "Start"
                           << "Start";
    QTest::newRow("loadsettings") << "loadsettings"
                                  << "Load Settings"
                                  << "Load Settings";
    QTest::newRow("savesettings") << "savesettings"
                                  << "Save Settings"
                                  << "Save Settings";
}

void tst_toolbar::labelsAndTooltips()
{
    QFETCH(QString, identifier);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    NSToolbarMain bar(3, false);
    QAction *item = bar.item(identifier);
    QVERIFY(item);
    QCOMPARE(item->text(), label);
    QCOMPARE(item->toolTip(), tooltip);
    QVERIFY(item->isEnabled());
}

// "start" is hovered first as a control: it proves that the simulated hover does bring up a
// tooltip, without which the silence of "stop" would mean nothing.
void tst_toolbar::stopShowsNoTooltip()
{
    QWidget host;
    // The host widget owns the bar and deletes it. Page 0 is used because it has both buttons.
    auto *bar = new NSToolbarMain(0, false, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto hover = [bar](const char *identifier) {
        QWidget *button = bar->widgetForAction(bar->item(identifier));
        // Sending the help event straight to the button skips the hover delay and does not depend
        // on where the mouse pointer is.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(button, &help);
    };
    hover("start");
    QTRY_COMPARE(QToolTip::text(), QString("Start"));
    QToolTip::hideText();
    // The tooltip of "start" has to be gone before the next hover, or it would be mistaken for one
    // belonging to "stop".
    QTRY_VERIFY(!QToolTip::isVisible());
    hover("stop");
    // That something does not appear cannot be polled for, so the test gives a tooltip 50 ms to
    // show up and then looks once.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

// The names follow no single rule, so both appearances are listed for each item. In light mode
// both CSV items share the picture of "savesettings", in dark mode they have their own, and
// "preview" uses one picture for both.
void tst_toolbar::picturesFollowTheAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("picture");
    QTest::newRow("light load files") << false << "loadfiles"
                                      << "bloadfiles";
    QTest::newRow("dark load files") << true << "loadfiles"
                                     << "wloadfiles";
    QTest::newRow("light load folders") << false << "loadfolders"
                                        << "bloadfolders";
    QTest::newRow("dark load folders") << true << "loadfolders"
                                       << "wloadfolders";
    QTest::newRow("light load csv") << false << "loadcsv"
                                    << "bsavesettings";
    QTest::newRow("dark load csv") << true << "loadcsv"
                                   << "csvfile";
    QTest::newRow("light save csv") << false << "savecsv"
                                    << "bsavesettings";
    QTest::newRow("dark save csv") << true << "savecsv"
                                   << "exportcsv";
    QTest::newRow("light clear") << false << "clearlist"
                                 << "bblank";
    QTest::newRow("dark clear") << true << "clearlist"
                                << "wblank";
    QTest::newRow("light preview") << false << "preview"
                                   << "preview";
    QTest::newRow("dark preview") << true << "preview"
                                  << "preview";
    QTest::newRow("light start") << false << "start"
                                 << "bstart";
    QTest::newRow("dark start") << true << "start"
                                << "wstart";
    QTest::newRow("light stop") << false << "stop"
                                << "bstop";
    QTest::newRow("dark stop") << true << "stop"
                               << "wstop";
    QTest::newRow("light load settings") << false << "loadsettings"
                                         << "bloadsettings";
    QTest::newRow("dark load settings") << true << "loadsettings"
                                        << "wloadsettings";
    QTest::newRow("light save settings") << false << "savesettings"
                                         << "bsavesettings";
    QTest::newRow("dark save settings") << true << "savesettings"
                                        << "wsavesettings";
}

void tst_toolbar::picturesFollowTheAppearance()
{
    QFETCH(bool, dark);
    QFETCH(QString, identifier);
    QFETCH(QString, picture);
    // No single page holds every item, so the bar is built for the page that has the one under
    // test.
    NSToolbarMain bar(identifier == "stop" ? 0 : 3, dark);
    QAction *item = bar.item(identifier);
    QVERIFY(item);
    // The name alone would still match if the picture file were missing, so the pixels are checked
    // as well.
    QCOMPARE(item->property("pictureName").toString(), picture);
    QVERIFY2(hasVisiblePixels(item->icon()), "the picture is missing or blank");
}

void tst_toolbar::identifiersOutsideTheTableMakeNoItem()
{
    NSToolbarMain bar(0, false);
    // Spaces are part of a page's list but are not made by this function, so a caller has to
    // handle them before asking it for an item.
    QVERIFY(!bar.itemForItemIdentifier("fixedspace"));
    QVERIFY(!bar.itemForItemIdentifier("flexiblespace"));
    // Unlike toggletoolbar, which ignores case, this lookup returns null for "Start".
    QVERIFY(!bar.itemForItemIdentifier("Start")); // identifiers are exact here
    QVERIFY(bar.itemForItemIdentifier("start"));
}

void tst_toolbar::pageSwitchAndActivationInstallANewToolbar()
{
    TestWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A QPointer turns null when its object is deleted, which lets the test see the old toolbar go
    // without touching freed memory.
    QPointer<NSToolbarMain> first = window.maintoolbar;
    window.tabbar_DidSelectTab(1);
    QVERIFY(window.maintoolbar != first);
    QTRY_VERIFY(!first); // the replaced toolbar goes
    // Counted only after the old toolbar is gone, since until then it could still be found among
    // the window's children.
    QCOMPARE(window.findChildren<NSToolbarMain *>().size(), 1);

    // An activation in the same appearance keeps the toolbar, whose items
    // would be the same; after a change of appearance it brings a new one.
    NSToolbarMain *beforeActivation = window.maintoolbar;
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&window, &activation);
    QCOMPARE(window.maintoolbar, beforeActivation);

    // Read before the switch, since the old toolbar may not be used once it has been replaced;
    // afterwards its pointer serves only for comparison.
    const bool wasDark = beforeActivation->isDark();
    const QPalette original = QApplication::palette();
    QPalette other = original;
    // The window colour decides the appearance here: 236 on each channel makes a light window, 30
    // a dark one. Picking the opposite of the current one makes the test work under either system
    // setting.
    other.setColor(QPalette::Window, wasDark ? QColor(236, 236, 236) : QColor(30, 30, 30));
    QApplication::setPalette(other);
    QCoreApplication::sendEvent(&window, &activation);
    // The palette belongs to the whole application, and a failing QVERIFY returns at once.
    // Restoring it before the checks keeps a failure here from changing the appearance for later
    // tests.
    QApplication::setPalette(original);
    QVERIFY(window.maintoolbar != beforeActivation);
    QCOMPARE(window.maintoolbar->isDark(), !wasDark);
    // Page 1 is still in front, so the new toolbar must bring the same items, only with the other
    // set of pictures.
    QCOMPARE(window.maintoolbar->ItemIdentifiers, kOtherPages);
    QCOMPARE(window.maintoolbar->item("start")->property("pictureName").toString(),
             QString(wasDark ? "bstart" : "wstart"));
}

void tst_toolbar::toggletoolbarMatchesWithoutCaseAndCarriesOver()
{
    TestWindow window;
    window.Event_Opening();
    window.tabbar_DidSelectTab(3);

    window.toggletoolbar("START", false);
    QVERIFY(!window.maintoolbar->item("start")->isEnabled());
    QVERIFY(window.maintoolbar->item("loadfiles")->isEnabled());
    // An unknown name is ignored: the loop after it finds "start" still off and everything else
    // still on.
    window.toggletoolbar("nosuchitem", false);
    for (QAction *action : window.maintoolbar->actions())
        QCOMPARE(action->isEnabled(), action->objectName() != "start");

    // A renaming run's items stay off on a toolbar built during the run.
    window.toggletoolbar("preview", false);
    // The toolbar for page 0 has no "preview" item, yet "preview" is still off when page 3
    // returns. The switched-off state therefore has to outlive any single toolbar and cannot be
    // copied from one to the next.
    window.tabbar_DidSelectTab(0);
    QVERIFY(!window.maintoolbar->item("start")->isEnabled());
    window.tabbar_DidSelectTab(3);
    QVERIFY(!window.maintoolbar->item("preview")->isEnabled());

    window.toggletoolbar("start", true);
    window.toggletoolbar("Preview", true);
    QVERIFY(window.maintoolbar->item("start")->isEnabled());
    QVERIFY(window.maintoolbar->item("preview")->isEnabled());
    // Selecting the page once more after switching both items on checks that "on" carries over too
    // and no old "off" comes back.
    window.tabbar_DidSelectTab(3);
    QVERIFY(window.maintoolbar->item("start")->isEnabled());
    QVERIFY(window.maintoolbar->item("preview")->isEnabled());
}

void tst_toolbar::itemsRunTheirCommands()
{
    DialogLog dialogs;
    TestWindow window;
    window.Event_Opening();
    window.tabbar_DidSelectTab(3);
    // Pairs an item with the feature its trigger must reach while the renaming page is in front.
    // Clearing is recognised by docount, the recount that follows on this page.
    const QList<std::pair<QString, QString>> commands{
        {"loadfiles", "loadfiles2"},  {"loadfolders", "loadfolders2"}, {"loadcsv", "loadcsv"},
        {"savecsv", "savecsv"},       {"clearlist", "docount"},        {"loadsettings", "loadfromxml"},
        {"savesettings", "savetoxml"}};
    for (const auto &[identifier, feature] : commands) {
        window.calls.clear();
        window.maintoolbar->item(identifier)->trigger();
        QVERIFY2(window.called(feature), qPrintable(identifier));
    }
    // The list is empty, so Start and Preview each answer with their own message. The two texts
    // differ, which shows that each item runs its own command.
    window.maintoolbar->item("start")->trigger();
    QCOMPARE(dialogs.messages, QStringList{"There is Nothing to Process"});
    dialogs.messages.clear();
    window.maintoolbar->item("preview")->trigger();
    QCOMPARE(dialogs.messages, QStringList{"Nothing to Process"});

    // "stop" is not on the renaming toolbar, so item("stop") can only be used after moving to
    // another page.
    window.tabbar_DidSelectTab(0);
    window.maintoolbar->item("stop")->trigger();
    QVERIFY(window.conversionScreen->conversionRun.stopRequested());
}

QTEST_MAIN(tst_toolbar)
#include "tst_toolbar.moc"
