// The splitter that divides a page into two columns: edges of the controls on
// each side follow it, the minimum areas hold, window resizes keep the
// distance the user dragged, and its look follows the palette.

#include "platform/gui/anchor.h"
#include "platform/gui/windowsplitter.h"

#include <QApplication>
#include <QtTest>

using platform::Edge;
using platform::Edges;
using platform::WindowSplitter;

namespace
{

// A page of 1000 x 400 with a column on each side of a 20-point bar at 500:
// left group 10..490 (stretching), right group 520..990 (following the right
// edge), and a label inside the right group.
class Page : public QWidget
{
public:
    Page()
    {
        resize(1000, 400);
        left = new QWidget(this);
        platform::place(left, 10, 10, 480, 380, Edges(Edge::Left) | Edge::Top | Edge::Right);
        right = new QWidget(this);
        platform::place(right, 520, 10, 470, 380, Edges(Edge::Top) | Edge::Right);
        inner = new QWidget(right);
        platform::place(inner, 530, 20, 100, 20, platform::LeftTop);
        bar = new WindowSplitter(this);
        platform::place(bar, 500, 0, 20, 400, Edges(Edge::Left) | Edge::Top | Edge::Bottom);
        bar->setMinBeforeArea(300);
        bar->setMinAfterArea(200);
        bar->AddControl(left, true);
        bar->AddControl(right, false);
        bar->AddControl(inner, false);
    }
    QWidget *left, *right, *inner;
    WindowSplitter *bar;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        bar->followParentResize();
    }
};

} // namespace

class WindowSplitterTest : public QObject
{
    Q_OBJECT
private slots:
    void dragMovesTheEdgesWithinTheMinimumAreas_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("moved");
        QTest::newRow("right") << 50 << 50;
        QTest::newRow("left") << -120 << -120;
        // After area: 1000 - (500 + 20 + 200) = 280 points of room at most.
        QTest::newRow("right, stopped by the area after") << 400 << 280;
        // Before area: the bar's left edge may not come nearer than 300.
        QTest::newRow("left, stopped by the area before") << -400 << -200;
    }

    void dragMovesTheEdgesWithinTheMinimumAreas()
    {
        QFETCH(int, dx);
        QFETCH(int, moved);
        Page page;
        QSignalSpy spy(page.bar, &WindowSplitter::SplitterMoved);
        QCOMPARE(page.bar->moveBy(dx), moved);
        QCOMPARE(page.bar->x(), 500 + moved);
        QCOMPARE(page.left->geometry(), QRect(10, 10, 480 + moved, 380));
        QCOMPARE(page.right->geometry(), QRect(520 + moved, 10, 470 - moved, 380));
        // A control inside an added group moves with its group only.
        QCOMPARE(page.inner->geometry(), QRect(10, 10, 100, 20));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toInt(), 500 + moved);
    }

    void mouseDragFollowsThePointer()
    {
        Page page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mousePress(page.bar, Qt::LeftButton, {}, QPoint(10, 100));
        QTest::mouseMove(page.bar, QPoint(40, 100));
        QTest::mouseRelease(page.bar, Qt::LeftButton, {}, QPoint(10, 100));
        QCOMPARE(page.bar->x(), 530);
        QCOMPARE(page.right->x(), 550);
    }

    void keyboardMovesTheBar()
    {
        Page page;
        QTest::keyClick(page.bar, Qt::Key_Right);
        QTest::keyClick(page.bar, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(page.bar->x(), 491);
    }

    void aLayoutBelowAMinimumIsNotForcedButCannotShrinkFurther()
    {
        Page page;
        page.bar->setMinBeforeArea(510); // the bar stands at 500
        QCOMPARE(page.bar->moveBy(-5), 0);
        QCOMPARE(page.bar->moveBy(5), 5);
        QCOMPARE(page.bar->moveBy(-10), -5); // back to the layout's own place, no further
        QCOMPARE(page.bar->x(), 500);
    }

    void windowResizeKeepsTheDraggedDistance()
    {
        Page page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.bar->moveBy(30), 30);

        page.resize(1200, 500);
        // The left group stretched by 200 and keeps the 30 dragged; the bar stays
        // 10 points right of it; the right group keeps its right edge.
        QCOMPARE(page.left->geometry(), QRect(10, 10, 710, 380));
        QCOMPARE(page.bar->geometry(), QRect(730, 0, 20, 500));
        QCOMPARE(page.right->geometry(), QRect(750, 10, 440, 380));
        QCOMPARE(page.bar->dragOffset(), 30);

        page.resize(1000, 400);
        QCOMPARE(page.bar->x(), 530);
        QCOMPARE(page.right->geometry(), QRect(550, 10, 440, 380));
    }

    void resizeGivesBackWhatTheMinimumAreasNeed()
    {
        Page page;
        page.resize(1400, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.bar->x(), 900);
        QCOMPARE(page.bar->moveBy(-600), -600); // down to the 300 before the bar
        page.resize(1000, 400);
        // The anchors would put the bar at 100; the area before it is held at 300.
        QCOMPARE(page.bar->x(), 300);
        QCOMPARE(page.bar->dragOffset(), -200);
    }

    void styleFollowsThePalette()
    {
        Page page;
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        page.bar->setPalette(dark);
        QCOMPARE(page.bar->MacStyle(), 1);
        QPalette light;
        light.setColor(QPalette::Window, QColor(236, 236, 236));
        page.bar->setPalette(light);
        QCOMPARE(page.bar->MacStyle(), 0);
        page.bar->setMacStyle(1);
        QCOMPARE(page.bar->MacStyle(), 1);
    }
};

QTEST_MAIN(WindowSplitterTest)
#include "tst_windowsplitter.moc"
