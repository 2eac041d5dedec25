// Pointer handling of the tab bar: presses, releases, contextual clicks, menu
// buttons, drag gates and reordering, edge scrolling, the wheel, hit tests and
// the scroll limit. The bar is painted by a renderer with fixed geometry: tab
// i covers x = 100 i .. 100 i + 100.
#include "tabbartesting.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace
{

// A bar `width` wide with the given tabs, painted once so that the tabs have
// their bounds and the bar knows its scale.
std::shared_ptr<FakeRenderer> prepare(TestBar &bar, const QString &captions, int width = 400,
                                      qint64 stripWidth = 0, bool closable = false)
{
    // The paint has to come last. Tabs get their bounds only when they are painted, and hit tests
    // miss a tab without bounds, so every press in these tests relies on this grab.
    bar.resize(width, 28);
    auto renderer = std::make_shared<FakeRenderer>(&bar);
    renderer->bufferWidth = stripWidth;
    bar.setRenderer(renderer);
    appendTabs(bar, captions, closable);
    bar.grab();
    return renderer;
}

// Center of tab i in bar coordinates while unscrolled.
int centerOf(int i)
{
    // For i = 2 this gives 250, the middle of 200..300. Once the bar is scrolled, the same x falls
    // on another part of the strip.
    return 100 * i + 50;
}

// Each press on a tab raises the selection event again, even when the index does not change.
// Pressing C twice therefore logs "select C 2" twice, while the releases add nothing.
TEST(TabBarPointer, PlainPressSelectsAnEnabledTabEvenWhenAlreadySelected)
{
    TestBar bar;
    prepare(bar, "ABCD");
    EventLog log(&bar);
    EXPECT_TRUE(bar.HandleMouseDown(centerOf(2), 14, false));
    bar.HandleMouseUp(centerOf(2), 14);
    bar.HandleMouseDown(centerOf(2), 14, false);
    bar.HandleMouseUp(centerOf(2), 14);
    EXPECT_EQ(log.take(), (QStringList{"select C 2", "select C 2"}));
    EXPECT_EQ(bar.SelectedTabIndex(), 2);

    // Tab D ends at x = 400, so this press hits no tab. It must neither clear the selection nor
    // raise an event.
    bar.HandleMouseDown(450, 14, false); // beyond the last tab
    EXPECT_EQ(bar.SelectedTabIndex(), 2);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(TabBarPointer, DisabledTabIsNotSelectedButItsCloseIconStillWorks)
{
    TestBar bar;
    prepare(bar, "ABC", 400, 0, true);
    // Being disabled blocks only the selection. The log below has no "select B 1", yet the release
    // still removes the tab.
    bar.Tabs().at(1)->Enabled = false;
    // The icon's place is set by hand after prepare() has painted. It spans x = 110..116 and y =
    // 11..17, inside B's 100..200.
    bar.Tabs().at(1)->CloseIconBounds = QRectF(110, 11, 6, 6);
    EventLog log(&bar);
    // The hover position decides whether the pointer is over a close icon, so a move has to
    // precede the press.
    bar.HandleMouseMove(112, 14); // over the close icon of B
    bar.HandleMouseDown(112, 14, false);
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
    bar.HandleMouseUp(112, 14);
    EXPECT_EQ(log.take(), QStringList{"remove B"});
    EXPECT_EQ(captionsOf(bar), (QStringList{"A", "C"}));
}

TEST(TabBarPointer, ClickOnCloseIconSelectsAtPressAndRemovesAtRelease)
{
    TestBar bar;
    prepare(bar, "ABC", 400, 0, true);
    // The right and bottom edges belong to the icon: 110 + 6 = 116 and 11 + 6 = 17, the very point
    // used below.
    bar.Tabs().at(1)->CloseIconBounds = QRectF(110, 11, 6, 6);
    EventLog log(&bar);
    bar.HandleMouseMove(116, 17); // the icon's corner counts
    EXPECT_TRUE(bar.OverCloseIconAtIndex(1));
    bar.HandleMouseDown(116, 17, false);
    bar.HandleMouseUp(300, 2); // the release point is not hit-tested
    EXPECT_EQ(log.take(), (QStringList{"select B 1", "remove B"}));
    // The press selected index 1, and removing a tab then moves the selection one to the left, to
    // 0.
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
}

TEST(TabBarPointer, CloseIconNeedsAClosableTabAndAHoverPosition)
{
    TestBar bar;
    prepare(bar, "AB");
    bar.Tabs().at(0)->CloseIconBounds = QRectF(10, 11, 6, 6);
    // One move is enough for all the checks up to the exit. The answer is worked out anew at each
    // call, so setting Closable below changes it without another move.
    bar.HandleMouseMove(12, 14);
    EXPECT_FALSE(bar.OverCloseIconAtIndex(0)) << "not closable";
    bar.Tabs().at(0)->Closable = true;
    EXPECT_TRUE(bar.OverCloseIconAtIndex(0));
    EXPECT_FALSE(bar.OverCloseIconAtIndex(1)) << "never drawn";
    EXPECT_FALSE(bar.OverCloseIconAtIndex(2));
    // Leaving the bar resets the hover position to -1, -1, which lies outside the icon, so a
    // closable tab no longer reports the pointer as over it.
    bar.HandleMouseExit();
    EXPECT_EQ(bar.MouseMoveX(), -1);
    EXPECT_EQ(bar.MouseMoveY(), -1);
    EXPECT_FALSE(bar.OverCloseIconAtIndex(0));
}

TEST(TabBarPointer, ContextualClickNeverSelects)
{
    TestBar bar;
    prepare(bar, "ABC", 400, 0, true);
    bar.Tabs().at(1)->CloseIconBounds = QRectF(110, 11, 6, 6);
    EventLog log(&bar);

    // The pointer is on B's close icon, where a plain click would select B and then remove it. A
    // contextual click does neither and raises one event at the release, with the release point
    // 113, 15 rather than the press point.
    bar.HandleMouseMove(112, 14);
    bar.HandleMouseDown(112, 14, true);
    bar.HandleMouseUp(113, 15);
    EXPECT_EQ(log.take(), QStringList{"context tab B 113 15"}) << "not closed, not selected";
    EXPECT_EQ(bar.TabCount(), 3);

    // Tab C ends at x = 300, so 350 is inside the bar but over no tab, and the contextual click
    // raises no event.
    bar.HandleMouseMove(350, 14); // empty space
    bar.HandleMouseDown(350, 14, true);
    bar.HandleMouseUp(350, 14);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
}

TEST(TabBarPointer, ContextualReleaseWithoutATabUnderThePressRaisesNothing)
{
    TestBar bar;
    prepare(bar, "ABC");
    EventLog log(&bar);
    // The hover is over B while the press lies left of the first tab. A bar that took the tab from
    // the hover would wrongly raise a context event for B.
    bar.HandleMouseMove(centerOf(1), 14);
    bar.HandleMouseDown(-5, 14, true); // the hover and the press disagree
    bar.HandleMouseUp(-5, 14);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(TabBarPointer, MenuButtonFollowsThePressPoint)
{
    TestBar bar;
    auto renderer = prepare(bar, "AB");
    renderer->leftMenuButton = true;
    // The button takes x = 370..400, beyond tab B, which ends at 200. Its width of 30 is what the
    // available tab space loses: 400 - 30 = 370.
    renderer->leftMenuButtonBounds = QRectF(370, 0, 30, 28);
    bar.setHasLeftMenuButton(true);
    bar.grab();
    EXPECT_EQ(bar.AvailableTabSpace(), 400 - 30);
    EventLog log(&bar);

    // A contextual click on the button raises two events in this order: the context event with the
    // release point, then the ordinary press event.
    bar.HandleMouseDown(380, 5, true);
    bar.HandleMouseUp(381, 6);
    EXPECT_EQ(log.take(), (QStringList{"context left 381 6", "press left"}));

    // The press alone decides what the release does. Letting go at x = 10, over tab A, still
    // presses the button and does not select A.
    bar.HandleMouseDown(380, 5, false);
    bar.HandleMouseUp(10, 5); // left the button before the release
    EXPECT_EQ(log.take(), QStringList{"press left"});
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
}

TEST(TabBarPointer, MenuFlagsWithoutARendererAreHarmless)
{
    TestBar bar;
    bar.resize(300, 28);
    appendTabs(bar, "AB");
    // With no renderer no paint lays out the tabs, so B gets its bounds by hand to make it
    // hittable.
    bar.Tabs().at(1)->Bounds = QRectF(100, 0, 100, 28);
    bar.setHasLeftMenuButton(true);
    bar.setHasRightMenuButton(true);
    // The button's bounds cover the whole bar on purpose. Without a renderer they must be ignored,
    // or the press at x = 150 would go to the button instead of selecting B.
    bar.LeftMenuButtonBounds = QRectF(0, 0, 300, 28);
    EventLog log(&bar);
    EXPECT_FALSE(bar.OverLeftMenuButton(10, 10));
    EXPECT_FALSE(bar.OverRightMenuButton(10, 10));
    EXPECT_EQ(bar.AvailableTabSpace(), 300.0);
    bar.HandleMouseMove(150, 10);
    bar.HandleMouseDown(150, 10, false);
    bar.HandleMouseUp(150, 10);
    EXPECT_EQ(log.take(), QStringList{"select B 1"});
    bar.grab(); // and painting without a renderer draws nothing
}

TEST(TabBarPointer, HitTestsAddTheScrollOffset)
{
    TestBar bar;
    prepare(bar, "ABCDEF", 400, 600);
    EXPECT_EQ(bar.TabIndexAtXY(-1, 5, false), -1);
    // Bounds include both edges, so x = 100 belongs to A (0..100) and to B (100..200). Passing
    // true as the last argument leaves out the selected tab, here A, and so B is found.
    EXPECT_EQ(bar.TabIndexAtXY(100, 5, false), 0) << "shared edge: the first in index order";
    EXPECT_EQ(bar.TabIndexAtXY(100, 5, true), 1) << "the selected tab skipped";
    // The bar and its tabs are 28 high, so y = 29 is just below them.
    EXPECT_EQ(bar.TabIndexAtXY(50, 29, false), -1);
    // The strip is 600 wide in a bar of 400, so 150 is within the limit of 200. From here on x = 0
    // means 0 + 150 = 150, in tab B, and x = -151 means -1, left of the first tab.
    bar.setScrollPosX(150);
    EXPECT_EQ(bar.ScrollPosX(), 150);
    EXPECT_EQ(bar.TabIndexAtXY(0, 5, false), 1);
    EXPECT_EQ(bar.TabIndexAtXY(-151, 5, false), -1);
    // x = 100 now means 250, which would be in C (200..300) if it still had its bounds.
    bar.Tabs().at(2)->Bounds.reset();
    EXPECT_EQ(bar.TabIndexAtXY(100, 5, false), -1) << "tabs not drawn are never hit";
}

TEST(TabBarScrolling, ScrollPositionStaysWithinTheStrip)
{
    struct Case {
        qint64 stripWidth;
        int value, expected;
    };
    // The limit is the strip width less the bar width: 1000 - 400 = 600, so 650 becomes 600. A
    // strip as wide as the bar or narrower leaves no room, and the position stays at 0 rather than
    // going negative.
    const Case cases[] = {
        {1000, 250, 250}, {1000, 650, 600}, {1000, -5, 0}, {400, 30, 0}, {300, 30, 0},
    };
    for (const Case &c : cases) {
        TestBar bar;
        prepare(bar, "AB", 400, c.stripWidth);
        bar.setScrollPosX(c.value);
        EXPECT_EQ(bar.ScrollPosX(), c.expected) << c.stripWidth << " wide, set to " << c.value;
    }
}

TEST(TabBarScrolling, NothingScrollsBeforeThereIsSomethingToScroll)
{
    TestBar bar;
    bar.resize(400, 28);
    bar.setScrollPosX(50); // no renderer: dropped
    EXPECT_EQ(bar.ScrollPosX(), 0);
    auto renderer = std::make_shared<FakeRenderer>(&bar);
    renderer->bufferWidth = 1000;
    bar.setRenderer(renderer);
    bar.setScrollPosX(50); // not painted yet: the scale is unknown
    EXPECT_EQ(bar.ScrollPosX(), 0);
    // The wheel obeys the same rule as setScrollPosX(): 4 units would be 20 points, but nothing
    // moves before the first paint.
    bar.HandleMouseWheel(5, 5, 4, 0);
    EXPECT_EQ(bar.ScrollPosX(), 0);
    // This paint gives the bar its scale. The same call that was dropped above now takes effect.
    bar.grab();
    bar.setScrollPosX(50);
    EXPECT_EQ(bar.ScrollPosX(), 50);
}

TEST(TabBarScrolling, WheelScrollsByFivePointsAUnitHorizontallyOnly)
{
    TestBar bar;
    prepare(bar, "ABCDEF", 400, 1000);
    EventLog log(&bar);
    // The result is false even when the wheel did scroll the bar: 3 units of 5 points make 15.
    EXPECT_FALSE(bar.HandleMouseWheel(10, 12, 3, 2));
    EXPECT_EQ(bar.ScrollPosX(), 15);
    EXPECT_FALSE(bar.HandleMouseWheel(10, 12, 0, -7));
    EXPECT_EQ(bar.ScrollPosX(), 15);
    // -9 units make -45 points, and 15 - 45 = -30 is clamped to 0. The event below still carries
    // the full -45, and its vertical value is passed on in units, not in points.
    EXPECT_FALSE(bar.HandleMouseWheel(10, 12, -9, 0));
    EXPECT_EQ(bar.ScrollPosX(), 0);
    EXPECT_EQ(log.take(), (QStringList{"wheel 10 12 15 2", "wheel 10 12 0 -7", "wheel 10 12 -45 0"}));
}

TEST(TabBarScrolling, ResizingReturnsToTheStartAtTheNextPaint)
{
    TestBar bar;
    prepare(bar, "ABCDEF", 400, 1000);
    bar.setScrollPosX(200);
    bar.grab();
    EXPECT_EQ(bar.ScrollPosX(), 200) << "same geometry";
    // At 350 wide the limit would be 1000 - 350 = 650, so 200 would still be a valid position. The
    // return to 0 comes from the change of size, not from clamping.
    bar.resize(350, 28);
    bar.grab();
    EXPECT_EQ(bar.ScrollPosX(), 0);
}

// Drags: the bar allows reordering; tab i is pressed at its centre at tick 0.
struct DragBar {
    TestBar bar;
    std::shared_ptr<FakeRenderer> renderer;
    // Leaves the button held down: a test goes on with dragAt() and ends the drag itself with
    // HandleMouseUp() where it needs to.
    DragBar(const QString &captions, int pressed, int width = 400, qint64 strip = 0)
    {
        renderer = prepare(bar, captions, width, strip);
        bar.AllowDragReordering = true;
        // The clock is set by hand, so the time gate depends on the ticks a test gives and not on
        // how fast it runs.
        bar.now = 0;
        bar.HandleMouseDown(centerOf(pressed), 14, false);
    }
    void dragAt(double tick, int x, int y = 14)
    {
        // The clock has to be set before the drag is handled, because the time gate compares this
        // tick with an earlier one.
        bar.now = tick;
        bar.HandleMouseDrag(x, y);
    }
};

TEST(TabBarDragging, TimeAndDistanceGates)
{
    {
        DragBar d("ABCD", 1);
        // Both gates are strict: more than 10 ticks, and more than 10 points on at least one axis.
        // A drag that comes too soon leaves the clock alone, so tick 11 still counts from the
        // press at 0.
        d.dragAt(10, centerOf(1) + 11);
        EXPECT_FALSE(d.bar.IsDraggingTab()) << "10 ticks are too soon";
        d.dragAt(11, centerOf(1) + 11);
        EXPECT_TRUE(d.bar.IsDraggingTab()) << "11 ticks after the press, 11 points away";
    }
    {
        DragBar d("ABCD", 1);
        d.dragAt(11, centerOf(1) + 10, 24);
        // 30 - 11 = 19 ticks pass the time gate, but 10 points do not pass the distance, so the
        // clock starts again at 30. That is why the next drag comes at 41, which is 11 ticks
        // later.
        d.dragAt(30, centerOf(1) - 10, 4);
        EXPECT_FALSE(d.bar.IsDraggingTab()) << "10 points on both axes never passes";
        d.dragAt(41, centerOf(1), 25);
        EXPECT_TRUE(d.bar.IsDraggingTab()) << "11 points down";
    }
    {
        DragBar d("ABCD", 1);
        d.dragAt(11, centerOf(1) + 5); // passes the time gate, not the distance: restarts the clock
        // The clock restarted at 11, so tick 20 is only 9 ticks on and too soon although the
        // pointer is 30 points away. At 22 it is 11 ticks on.
        d.dragAt(20, centerOf(1) + 30);
        EXPECT_FALSE(d.bar.IsDraggingTab());
        d.dragAt(22, centerOf(1) + 30);
        EXPECT_TRUE(d.bar.IsDraggingTab());
    }
}

TEST(TabBarDragging, DraggedTabExchangesPlacesWithTheTabUnderThePointer)
{
    DragBar d("ABCD", 1);
    EventLog log(&d.bar);
    // x = 350 is over D, so B and D trade places and C between them stays where it is. An
    // insertion would have given A, C, D, B.
    d.dragAt(11, centerOf(3));
    EXPECT_EQ(captionsOf(d.bar), (QStringList{"A", "D", "C", "B"}));
    EXPECT_EQ(d.bar.SelectedTabIndex(), 3);
    // B's left edge is still the one from the last paint, x = 100, so the offset is 350 - 100 =
    // 250.
    EXPECT_EQ(d.bar.DraggingTabLeftEdgeXOffset(), centerOf(3) - 100);
    EXPECT_EQ(d.bar.MouseDragX(), centerOf(3));
    d.bar.grab(); // the fake renderer lays the tabs out again in their new order
    d.dragAt(22, centerOf(2));
    EXPECT_EQ(captionsOf(d.bar), (QStringList{"A", "D", "B", "C"}));
    d.bar.HandleMouseUp(centerOf(2), 14);
    EXPECT_FALSE(d.bar.IsDraggingTab());
    EXPECT_EQ(d.bar.MouseDragX(), 0);
    // The start event comes after the first exchange and so names index 3, not 1. The second
    // exchange raises no event of its own, and neither exchange raises a selection event.
    EXPECT_EQ(log.take(), (QStringList{"start drag B 3", "finish drag B 2"}));
}

TEST(TabBarDragging, ReleaseAfterADragNeitherClosesNorPresses)
{
    DragBar d("ABC", 1);
    d.bar.Tabs().at(2)->Closable = true;
    d.bar.Tabs().at(2)->CloseIconBounds = QRectF(210, 11, 6, 6);
    // The hover is put on C's close icon and the release comes at the same point, so a plain
    // release there could be taken for a click on the icon.
    d.bar.HandleMouseMove(212, 14);
    d.bar.now = 0;
    d.bar.HandleMouseDown(centerOf(1), 14, false);
    EventLog log(&d.bar);
    // x = 170 is still over B (100..200), so the drag starts without an exchange and both events
    // name index 1.
    d.dragAt(11, centerOf(1) + 20);
    d.bar.HandleMouseUp(212, 14);
    EXPECT_EQ(log.take(), (QStringList{"start drag B 1", "finish drag B 1"}));
    EXPECT_EQ(d.bar.TabCount(), 3);
}

TEST(TabBarDragging, FirstTabStaysFirstWhenFixed)
{
    {
        DragBar d("ABCD", 0);
        // A fixed first tab cannot be picked up at all, although this drag passes both gates.
        d.bar.FirstTabIsFixed = true;
        d.dragAt(11, centerOf(2));
        EXPECT_FALSE(d.bar.IsDraggingTab());
    }
    {
        DragBar d("ABCD", 2);
        d.bar.FirstTabIsFixed = true;
        // Another tab can still be dragged, but it does not change places with the fixed one: the
        // drag of C starts and the order stays as it was.
        d.dragAt(11, centerOf(0));
        EXPECT_TRUE(d.bar.IsDraggingTab());
        EXPECT_EQ(captionsOf(d.bar), (QStringList{"A", "B", "C", "D"}));
    }
}

TEST(TabBarDragging, NoDragWhenNotAllowedOrNotOnTheSelectedTab)
{
    {
        DragBar d("ABCD", 1);
        // The flag is cleared after the press, so it has to be looked at while the drag is
        // handled, not only when the button goes down.
        d.bar.AllowDragReordering = false;
        d.dragAt(11, centerOf(3));
        EXPECT_FALSE(d.bar.IsDraggingTab());
        EXPECT_EQ(captionsOf(d.bar), (QStringList{"A", "B", "C", "D"}));
    }
    {
        // A press on a disabled tab does not select it, so nothing is dragged
        // (neither it nor the selected tab).
        TestBar bar;
        prepare(bar, "ABCD");
        bar.AllowDragReordering = true;
        bar.Tabs().at(2)->Enabled = false;
        // A stays selected, since a new bar selects its first tab. The drag that follows moves 100
        // points, so the distance is not what holds it back.
        bar.HandleMouseDown(centerOf(2), 14, false);
        bar.now = 11;
        bar.HandleMouseDrag(centerOf(3), 14);
        EXPECT_FALSE(bar.IsDraggingTab());
        EXPECT_EQ(captionsOf(bar), (QStringList{"A", "B", "C", "D"}));
    }
}

TEST(TabBarDragging, DraggingNearAnEndScrollsByFortyPoints)
{
    struct Case {
        int x;
        int expected; // from a scroll position of 100, at most 600
    };
    // The zones at both ends are 40 points wide and exclude their inner edge: below 40 the
    // position drops to 100 - 40 = 60, above 400 - 40 = 360 it rises to 140, and exactly at 40 or
    // 360 it stays.
    const Case cases[] = {{39, 60}, {40, 100}, {360, 100}, {361, 140}};
    for (const Case &c : cases) {
        DragBar d("ABCDEFGHIJ", 0, 400, 1000);
        d.bar.setScrollPosX(100);
        d.bar.now = 0;
        // The constructor pressed before the bar was scrolled. Pressing again makes x = 200 the
        // start of the distance, at least 160 points from each x in the table.
        d.bar.HandleMouseDown(200, 14, false); // tab D, seen scrolled
        d.dragAt(11, c.x);
        EXPECT_TRUE(d.bar.IsDraggingTab()) << c.x;
        EXPECT_EQ(d.bar.ScrollPosX(), c.expected) << "x = " << c.x;
    }
    DragBar atStart("ABCDEFGHIJ", 1, 400, 1000);
    // 0 - 40 would be negative, so the position stays at 0.
    atStart.dragAt(11, 39);
    EXPECT_EQ(atStart.bar.ScrollPosX(), 0) << "clamped at the start";
}

TEST(TabBarPainting, SafariRendererCopesWithSelectionsThatNameNoTab)
{
    // A new bar reports index 0 before it has tabs, and PopTab can leave the
    // index past the last tab: neither may break painting.
    XUITabBar bar;
    bar.resize(500, 28);
    auto renderer = std::make_shared<XUITabBarRendererSafari>(&bar);
    bar.setRenderer(renderer);
    bar.setStyle(XUITabBarStyle::Safari());
    const QImage empty = bar.grab().toImage();
    // With no tabs the buffer is as wide as the bar.
    EXPECT_EQ(renderer->BufferWidth(), 500);
    EXPECT_EQ(empty.pixelColor(250, 14), QColor(0xEFEFEF));

    appendTabs(bar, "ABC");
    bar.SelectTabAtIndex(2);
    // Two tabs are left while the selected index is still 2, so the next paint runs with an index
    // that names no tab.
    bar.PopTab();
    bar.grab();
    EXPECT_TRUE(bar.Tabs().at(0)->Bounds.has_value());
    EXPECT_TRUE(bar.Tabs().at(1)->Bounds.has_value());
    // The tabs are laid side by side without a gap or an overlap, even with no selected tab among
    // them.
    EXPECT_EQ(bar.Tabs().at(1)->Bounds->left(), bar.Tabs().at(0)->Bounds->right());
}

TEST(TabBarPainting, RendererChecksWhatItDrawsWith)
{
    auto orphan = std::make_shared<XUITabBarRendererSafari>(nullptr);
    XUITabBar bar;
    bar.resize(300, 28);
    appendTabs(bar, "A");
    bar.setRenderer(orphan);
    // The renderer has no owner and fails when asked to paint. An exception that got out of the
    // paint would end this test here.
    bar.grab(); // the failure stays inside the paint
    EXPECT_EQ(orphan->BufferWidth(), 0);
    try {
        // Both the painter and the owner are missing, and the message is about the painter, so
        // that check comes first. The real painter below lets the call get as far as the owner
        // check.
        orphan->Render(nullptr, 0, true);
        ADD_FAILURE() << "no failure";
    } catch (const NilObjectException &e) {
        EXPECT_EQ(e.Message(), "Cannot render to a Nil graphics context.");
    }
    QImage image(10, 10, QImage::Format_ARGB32);
    // The painter is declared after the image and so is destroyed before it, as QPainter needs its
    // device to outlive it.
    QPainter painter(&image);
    try {
        orphan->Render(&painter, 0, true);
        ADD_FAILURE() << "no failure";
    } catch (const NilObjectException &e) {
        EXPECT_EQ(e.Message(), "Cannot render as the owning tab bar is Nil.");
    }
}

} // namespace
