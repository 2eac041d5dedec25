// The tab bar as the main window uses it: six page tabs in the Safari look,
// driven by real mouse, wheel, palette and accessibility events.
#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

namespace
{

// Drives a real tab bar in a shown window and checks its signals, its state and the pixels it
// paints. Each test builds its bar through createBar, which also paints it once so that the tabs
// have bounds. Those bounds are in strip coordinates, and the helpers turn them into points of the
// widget by taking off the scroll position. Colours are read back by grabbing the widget, so they
// show the state at that moment. After each test cleanup deletes the window and restores the
// application palette, which keeps the tests independent of one another.
const QStringList kPages = {"Control Center",   "Preferences",     "PDF Optimizer",
                            "Filename Changer", "Bates Numbering", "PDF to TIFF Automator"};

// Takes a position in points and scales it to the device pixels of the grabbed image: at a ratio
// of 2, (398, 6) reads pixel (796, 12). Each call paints the bar anew, so hover, scroll and
// palette changes show without waiting for a repaint on screen.
QColor pixel(XUITabBar *bar, QPointF at)
{
    const QImage image = bar->grab().toImage();
    return image.pixelColor((at * image.devicePixelRatio()).toPoint());
}

// Only the window and text colours differ from the application's palette. The window colour
// 0x2D2D2D lies in the dark half of the scale, which is what makes the style resolve to its dark
// colours.
QPalette darkPalette()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0x2D2D2D));
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

} // namespace

// Qt Test runs the private slots as tests, except initTestCase, which runs once before them, and
// cleanup, which runs after each one, also after a failure. Helpers therefore stay in the plain
// private section.
class TabBarTest : public QObject
{
    Q_OBJECT

private:
    QWidget *window = nullptr;
    // A child of window and deleted with it, so the pointer is valid only from createBar until
    // cleanup.
    XUITabBar *bar = nullptr;

    // The window's own set-up: options at creation, then renderer, style and
    // the six page tabs when it opens.
    void createBar(int width)
    {
        window = new QWidget;
        window->resize(width, 60);
        bar = new XUITabBar(window);
        bar->setObjectName("tabbar");
        bar->setGeometry(0, 0, width, 28);
        bar->setHasLeftMenuButton(false);
        bar->setHasRightMenuButton(false);
        bar->AllowDragReordering = false;
        bar->HasLeftBorder = true;
        bar->HasRightBorder = true;
        bar->setScrollPosX(0);
        bar->FirstTabIsFixed = true;

        bar->RemoveAll();
        bar->setRenderer(std::make_shared<XUITabBarRendererSafari>(bar));
        bar->setStyle(XUITabBarStyle::Safari());
        for (const QString &caption : kPages)
            bar->AppendTab(caption, QPixmap(), QVariant(), false, true);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Painting into a pixmap happens at once, without the event loop. The helpers below
        // dereference the optional Bounds, so it must be set before a test calls them.
        bar->grab(); // lays the tabs out
    }

    // Gives the position to click in widget coordinates. In a bar 1110 wide and not scrolled, tab
    // 3 spans 555 to 740, so its centre 647.5 rounds to 648.
    QPoint centerOfTab(int index) const
    {
        const QRectF bounds = *bar->Tabs().at(index)->Bounds;
        return bounds.translated(-bar->ScrollPosX(), 0).center().toPoint();
    }

    // A point inside tab `index` clear of its caption and frame lines.
    QPointF blankOfTab(int index) const
    {
        const QRectF bounds = *bar->Tabs().at(index)->Bounds;
        return QPointF(bounds.left() + 4 - bar->ScrollPosX(), 6);
    }

    QPalette original;

private slots:
    void initTestCase() { original = QApplication::palette(); }

    void cleanup()
    {
        delete window;
        window = nullptr;
        // The palette belongs to the whole application, so a dark one left in place would change
        // the colours the next test expects.
        QApplication::setPalette(original);
    }

    void opensWithTheSixPagesSharingTheWidth()
    {
        createBar(1110);
        QCOMPARE(bar->TabCount(), 6);
        QCOMPARE(bar->SelectedTabIndex(), 0);
        auto renderer = bar->Renderer();
        // The buffer is measured in device pixels, the bar in points: 1110 points make 2220 pixels
        // at a ratio of 2.
        QCOMPARE(renderer->BufferWidth(), qint64(1110 * bar->devicePixelRatioF()));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(bar->Tabs().at(i)->Caption, kPages.at(i));
            // 1110 points divide evenly into six tabs of 185, so the bounds can be compared
            // without rounding.
            QCOMPARE(*bar->Tabs().at(i)->Bounds, QRectF(185.0 * i, 0, 185, 28));
            QVERIFY(!bar->Tabs().at(i)->CloseIconBounds.has_value());
        }
    }

    void clickOnEachTabSelectsIt()
    {
        createBar(1110);
        QSignalSpy selected(bar, &XUITabBar::DidSelectTab);
        // Starts away from tab 0, which is already selected, and ends with 2 twice: a click on the
        // selected tab must send the signal again. takeFirst empties the spy, so the expected size
        // is 1 in each round.
        for (int i : {3, 0, 5, 1, 4, 2, 2}) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, centerOfTab(i));
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.takeFirst().at(1).toInt(), i);
            QCOMPARE(bar->SelectedTabIndex(), i);
        }
        QTest::mouseClick(bar, Qt::RightButton, {}, centerOfTab(4));
        QCOMPARE(selected.size(), 0);
        QCOMPARE(bar->SelectedTabIndex(), 2);
    }

    void hoverLightsATabUpUntilThePointerLeaves()
    {
        createBar(1110);
        const QColor inactive(0xEFEFEF);
        QCOMPARE(pixel(bar, blankOfTab(3)), inactive);
        QSignalSpy moved(bar, &XUITabBar::MouseMove);
        QSignalSpy left(bar, &XUITabBar::MouseExit);

        QTest::mouseMove(bar, centerOfTab(3));
        // The move may arrive only through the event loop, so the signal is waited for. The checks
        // after it depend on it having been handled.
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(bar->MouseMoveX(), centerOfTab(3).x());
        QCOMPARE(pixel(bar, blankOfTab(3)), QColor(0xDDDFDF));
        QCOMPARE(pixel(bar, blankOfTab(2)), inactive);
        QCOMPARE(pixel(bar, blankOfTab(0)), QColor(0xFFFFFF)); // the selected tab keeps its colour

        // sendEvent delivers the event before it returns, so plain comparisons are enough here.
        // The position -1 stands for no pointer over the bar.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar, &leave);
        QCOMPARE(left.size(), 1);
        QCOMPARE(bar->MouseMoveX(), -1);
        QCOMPARE(pixel(bar, blankOfTab(3)), inactive);
    }

    void accessibleTabListNamesAndSwitchesThePages()
    {
        createBar(1110);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::PageTabList);
        QCOMPARE(list->childCount(), 6);
        for (int i = 0; i < 6; ++i) {
            QAccessibleInterface *tab = list->child(i);
            QVERIFY(tab);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->text(QAccessible::Name), kPages.at(i));
            QCOMPARE(tab->parent(), list);
            QCOMPARE(list->indexOfChild(tab), i);
            QCOMPARE(bool(tab->state().selected), i == 0);
            // Accessible rectangles are in screen coordinates, hence the mapping from the bar's
            // own; childAt below takes screen coordinates too.
            QCOMPARE(tab->rect(), QRect(bar->mapToGlobal(QPoint(185 * i, 0)), QSize(185, 28)));
        }
        QCOMPARE(list->childAt(bar->mapToGlobal(centerOfTab(4)).x(), bar->mapToGlobal(centerOfTab(4)).y()),
                 list->child(4));

        QSignalSpy selected(bar, &XUITabBar::DidSelectTab);
        QAccessibleActionInterface *press = list->child(4)->actionInterface();
        QVERIFY(press);
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(1).toInt(), 4);
        QVERIFY(list->child(4)->state().selected);
        QVERIFY(!list->child(0)->state().selected);

        bar->Tabs().at(2)->Enabled = false;
        list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(selected.size(), 1); // a disabled tab is not pressed
        QVERIFY(list->child(2)->state().disabled);

        bar->PopTab();
        // The same list interface is asked again after the removal, so it has to follow the bar's
        // current tabs. Index 5 is now past the end and gives null.
        QCOMPARE(list->childCount(), 5);
        QVERIFY(!list->child(5));
    }

    void narrowBarScrollsByTheWheelWithinItsBounds()
    {
        // An equal share would be under 67 points a tab, less than the 120 checked below, so the
        // strip is wider than the bar and can scroll.
        createBar(400);
        const int stripWidth = int(bar->Renderer()->BufferWidth() / bar->devicePixelRatioF());
        QVERIFY2(stripWidth >= 6 * 120, "six tabs of at least 120 points");
        const int maximum = stripWidth - 400;
        QSignalSpy wheel(bar, &XUITabBar::MouseWheel);

        // Sends a horizontal turn, since the angle is the x part. 120 units are one notch, and a
        // negative angle scrolls towards the strip's end.
        auto turn = [this](int angle) {
            QWheelEvent event(QPointF(200, 14), bar->mapToGlobal(QPointF(200, 14)), QPoint(),
                              QPoint(angle, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar, &event);
        };
        turn(-120); // one notch towards the end
        // 120 units move 15 points, so 8 units make one point.
        QCOMPARE(bar->ScrollPosX(), 15);
        QCOMPARE(wheel.takeFirst().at(2).toInt(), 15);
        // Together with the first notch this asks for 1515 points, so the position has to stop at
        // the maximum.
        for (int i = 0; i < 100; ++i)
            turn(-120);
        QCOMPARE(bar->ScrollPosX(), maximum);
        // The strip's end now lies at the bar's right edge: the last tab fills it.
        QCOMPARE(pixel(bar, QPointF(398, 6)), QColor(0xEFEFEF));
        QCOMPARE(pixel(bar, QPointF(399, 6)), QColor(0xD7D9D9)); // the bar's right border
        QCOMPARE(bar->TabIndexAtXY(399, 14, false), 5);
        for (int i = 0; i < 100; ++i)
            turn(120);
        QCOMPARE(bar->ScrollPosX(), 0);
        // 20 units are 2.5 points. Rounding each turn by itself would give 4 or 6 after two turns;
        // keeping the remainder gives 5.
        turn(-20); // part of a notch is kept until it adds up to a unit
        turn(-20);
        QCOMPARE(bar->ScrollPosX(), 5);

        // A vertical wheel is reported but does not scroll.
        QWheelEvent vertical(QPointF(200, 14), bar->mapToGlobal(QPointF(200, 14)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &vertical);
        QCOMPARE(bar->ScrollPosX(), 5);
        // Reads the last signal because the spy still holds those of the earlier turns. The fourth
        // argument is the vertical distance: one notch gives 3.
        QCOMPARE(wheel.last().at(3).toInt(), 3);
    }

    void paletteSwitchRecoloursTheBar()
    {
        createBar(1110);
        QCOMPARE(pixel(bar, blankOfTab(2)), QColor(0xEFEFEF));
        QCOMPARE(pixel(bar, blankOfTab(0)), QColor(0xFFFFFF));
        QCOMPARE(pixel(bar, QPointF(100, 27)), QColor(0xD7D9D9)); // bottom line
        bar->grab().save(QDir::current().filePath("tabbar-light.png"));

        QApplication::setPalette(darkPalette()); // reaches the widgets through the event loop
        QTRY_COMPARE(pixel(bar, blankOfTab(2)), QColor(0x111111));
        QCOMPARE(pixel(bar, blankOfTab(0)), QColor(0x1D1D1D));
        QCOMPARE(pixel(bar, QPointF(100, 27)), QColor(0x2A2A2A));
        bar->grab().save(QDir::current().filePath("tabbar-dark.png"));

        // A palette of the bar's own counts as well.
        bar->setPalette(QPalette(QColor(0xE0E0E0)));
        // The application is still dark here, so returning to the light colour shows that the
        // bar's own palette is the one consulted. A palette built from one colour uses it for the
        // window as well.
        QTRY_COMPARE(pixel(bar, blankOfTab(2)), QColor(0xEFEFEF));
    }

    void captionsUseTheSubstituteFaceAndStayInsideTheirTabs()
    {
        const QFontInfo face(XUITabBarRendererSafari::CaptionFont());
        QCOMPARE(face.family(), QString("Inter"));
        QCOMPARE(face.pixelSize(), 16);
        QVERIFY(face.bold());

        // Tabs are sized with the style's font; a caption wider than its tab
        // is cut at the tab's edges instead of running over its neighbours.
        // Tab 2 is drawn after tab 1, so without the cut its caption would
        // cover tab 1.
        createBar(1110);
        bar->Style()->FontSize = 8; // measured small, drawn at 16 points
        bar->Tabs().at(2)->Caption = QString(20, QChar('W'));
        const QImage image = bar->grab().toImage();
        // Confirms that the long caption did not widen its tab. Otherwise it might fit, and the
        // pixel checks below would not test the cut.
        QCOMPARE(*bar->Tabs().at(2)->Bounds, QRectF(370, 0, 185, 28));
        const qreal ratio = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(QPointF(x * ratio, y * ratio).toPoint()); };
        // Tab 1 spans 185 to 370, so both columns lie near its right end, where a centred caption
        // running over from tab 2 would leave ink. Rows 2 to 25 leave out the frame lines.
        for (int y = 2; y < 26; ++y) {
            QCOMPARE(at(350, y), QColor(0xEFEFEF));
            QCOMPARE(at(365, y), QColor(0xEFEFEF));
        }
        // Counts the caption's pixels along one row of tab 2, starting past its left edge line at
        // 370. Without this the test would also pass if the caption were not drawn at all.
        int inked = 0;
        for (int x = 371; x < 555; ++x)
            inked += at(x, 14) != QColor(0xEFEFEF);
        QVERIFY2(inked > 20, "the long caption is drawn inside its own tab");
    }

    void paintsWithoutTabsAndWithASelectionPastTheLastTab()
    {
        createBar(600);
        bar->RemoveAll(); // the selected index 0 now names no tab
        QCOMPARE(pixel(bar, QPointF(300, 14)), QColor(0xEFEFEF));
        for (const QString &caption : kPages)
            bar->AppendTab(caption, QPixmap(), QVariant(), false, true);
        bar->SelectTabAtIndex(5);
        // The selection stays at 5 while the remaining tabs are 0 to 4, so painting must cope with
        // an index that names no tab and still lay out the tabs that are left.
        bar->PopTab(); // index 5 of five tabs
        const QImage image = bar->grab().toImage();
        QVERIFY(!image.isNull());
        for (const XUITabBarItemPtr &tab : bar->Tabs())
            QVERIFY(tab->Bounds.has_value());
    }
};

QTEST_MAIN(TabBarTest)
#include "tst_tabbar.moc"
