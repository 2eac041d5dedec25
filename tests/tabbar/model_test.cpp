// The tab list, the selection rules, the failures and the small helpers of the
// tab bar, without painting.
#include "tabbartesting.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuimaths.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{

TEST(TabBarModel, NewBarHasNoTabsAndReportsIndexZero)
{
    XUITabBar bar;
    EXPECT_EQ(bar.TabCount(), 0);
    // Index 0 does not prove that there is a tab. Code that needs the tab has to check
    // SelectedTab() for null.
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
    EXPECT_EQ(bar.SelectedTab(), nullptr);
    ASSERT_NE(bar.Style(), nullptr);
    // Qt compares a null and an empty string as equal, so this accepts either as the name of the
    // default style.
    EXPECT_EQ(bar.Style()->Name, QString());
    EXPECT_EQ(bar.Renderer(), nullptr);
    EXPECT_EQ(bar.ScrollPosX(), 0);
    EXPECT_EQ(bar.MouseMoveX(), -1);
    EXPECT_EQ(bar.MouseMoveY(), -1);
}

TEST(TabBarModel, FirstAppendedTabIsSelectedWithoutSelectionEvent)
{
    XUITabBar bar;
    EventLog log(&bar);
    // The index is already 0 before the call, so the new tab becomes the selected one without any
    // change of index. That is why only "add A 0" is logged.
    bar.AppendTab("A", QPixmap(), QVariant(7), false, true);
    EXPECT_EQ(log.take(), QStringList{"add A 0"});
    ASSERT_NE(bar.SelectedTab(), nullptr);
    EXPECT_EQ(bar.SelectedTab()->Caption, "A");
    EXPECT_EQ(bar.SelectedTab()->Tag, QVariant(7));
    EXPECT_FALSE(bar.SelectedTab()->Closable);
    EXPECT_TRUE(bar.SelectedTab()->Enabled);
    EXPECT_EQ(bar.SelectedTab()->Owner(), &bar);
    // Bounds stay empty until a renderer has laid out the tab.
    EXPECT_FALSE(bar.SelectedTab()->Bounds.has_value());
}

TEST(TabBarModel, InsertingKeepsTheSelectedPositionNotTheTab)
{
    XUITabBar bar;
    appendTabs(bar, "ABC");
    bar.SelectTabAtIndex(1);
    EventLog log(&bar);
    // B was selected at index 1. X pushes the tabs to the right while the index stays 1, so A is
    // now selected, and no event tells of it.
    bar.AddTabAt(0, "X");
    EXPECT_EQ(captionsOf(bar), (QStringList{"X", "A", "B", "C"}));
    EXPECT_EQ(bar.SelectedTabIndex(), 1);
    EXPECT_EQ(bar.SelectedTab()->Caption, "A");
    // The tab count itself is a valid place to add at and puts the tab at the end.
    bar.AddTabAt(bar.TabCount(), "Y");
    EXPECT_EQ(captionsOf(bar), (QStringList{"X", "A", "B", "C", "Y"}));
    EXPECT_EQ(log.take(), (QStringList{"add X 0", "add Y 4"}));
}

struct Misuse {
    const char *name;
    // Gets the bar prepared for its case, and is expected to throw.
    std::function<void(TestBar &)> call;
    enum Kind { OutOfBounds, InvalidArgument } kind;
    QString message;
};

TEST(TabBarModel, MisuseFailsWithItsMessageAndChangesNothing)
{
    // The cases count on the three tabs set up below. Adding allows 0..3, so 4 is the first bad
    // index; removing, replacing and selecting allow 0..2, so 3 is.
    const Misuse cases[] = {
        {"add past the end", [](TestBar &b) { b.AddTabAt(4, "X"); }, Misuse::OutOfBounds,
         "Cannot add a tab at index `4`."},
        {"add before the start", [](TestBar &b) { b.AddTabAt(-1, "X"); }, Misuse::OutOfBounds,
         "Cannot add a tab at index `-1`."},
        {"remove past the end", [](TestBar &b) { b.RemoveTabAt(3); }, Misuse::OutOfBounds,
         "Cannot remove tab at index `3` as it is invalid."},
        {"remove negative", [](TestBar &b) { b.RemoveTabAt(-2); }, Misuse::OutOfBounds,
         "Cannot remove tab at index `-2` as it is invalid."},
        {"replace past the end",
         [](TestBar &b) { b.ReplaceTabAt(3, std::make_shared<XUITabBarItem>(&b, "T")); }, Misuse::OutOfBounds,
         "Cannot replace the tab at index `3` as the index is invalid."},
        {"replace with no tab", [](TestBar &b) { b.ReplaceTabAt(1, nullptr); }, Misuse::InvalidArgument,
         "Cannot replace the tab at index `1` with a Nil tab."},
        {"select the tab count", [](TestBar &b) { b.SelectTabAtIndex(3); }, Misuse::OutOfBounds,
         "Cannot select the tab at index `3` as that index is invalid."},
        {"select negative", [](TestBar &b) { b.SelectTabAtIndex(-1); }, Misuse::OutOfBounds,
         "Cannot select the tab at index `-1` as that index is invalid."},
        {"tab without owner", [](TestBar &) { XUITabBarItem item(nullptr, "T"); }, Misuse::InvalidArgument,
         "Tab bar items must have a non-Nil owner."},
    };
    for (const Misuse &c : cases) {
        TestBar bar;
        appendTabs(bar, "ABC");
        // The last tab is selected before the log starts, so a selection that fell back to 0 would
        // show, and this call's own event is not logged.
        bar.SelectTabAtIndex(2);
        EventLog log(&bar);
        try {
            c.call(bar);
            // Reached only when the call did not throw. An exception of a type not caught below
            // leaves the loop and makes GoogleTest fail the whole test.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const OutOfBoundsException &e) {
            EXPECT_EQ(c.kind, Misuse::OutOfBounds) << c.name;
            EXPECT_EQ(e.Message(), c.message) << c.name;
            EXPECT_EQ(e.ErrorNumber(), 0);
        } catch (const InvalidArgumentException &e) {
            EXPECT_EQ(c.kind, Misuse::InvalidArgument) << c.name;
            EXPECT_EQ(e.Message(), c.message) << c.name;
            EXPECT_EQ(e.ErrorNumber(), 0);
        }
        // The checks must come before any change: a call that failed halfway would show in the
        // order, the index or the log.
        EXPECT_EQ(captionsOf(bar), (QStringList{"A", "B", "C"})) << c.name;
        EXPECT_EQ(bar.SelectedTabIndex(), 2) << c.name;
        EXPECT_TRUE(log.lines.isEmpty()) << c.name << ": " << log.lines.join(", ").toStdString();
    }
}

TEST(TabBarModel, SelectingOnAnEmptyBarFails)
{
    XUITabBar bar;
    // The bar reports index 0 while empty, yet that index cannot be selected, so feeding
    // SelectedTabIndex() back into SelectTabAtIndex() can throw.
    EXPECT_THROW(bar.SelectTabAtIndex(0), OutOfBoundsException);
    EXPECT_EQ(bar.SelectedTabIndex(), 0);
}

struct Removal {
    int tabs;
    int selected;
    QList<int> removed; // removed one after the other
    int selectedAfter;
};

TEST(TabBarModel, RemovalMovesTheSelectionLeftWhicheverTabWent)
{
    // Each removal lowers an index above 0 by one, wherever the tab was: from 4, removing index 0
    // twice gives 3 and then 2. Index 0 stays while tabs are left, and becomes -1 with the last
    // one.
    const Removal cases[] = {
        {6, 1, {5}, 0},                                        // a tab right of the selection still moves it
        {6, 5, {5}, 4},                                        // the selected last tab: the new last
        {6, 0, {3}, 0},                                        // at 0 it stays
        {6, 0, {3, 0}, 0},                                     // ... also when the selected tab itself goes
        {6, 3, {1}, 2},    {6, 4, {0, 0}, 2}, {1, 0, {0}, -1}, // nothing left: no selection
    };
    for (const Removal &c : cases) {
        XUITabBar bar;
        appendTabs(bar, QString("ABCDEF").left(c.tabs));
        bar.SelectTabAtIndex(c.selected);
        EventLog log(&bar);
        QStringList expectedLog;
        for (int index : c.removed) {
            // The caption is read before the removal, because afterwards the same index names the
            // next tab or none.
            expectedLog << "remove " + bar.Tabs().at(index)->Caption;
            bar.RemoveTabAt(index);
        }
        EXPECT_EQ(bar.SelectedTabIndex(), c.selectedAfter) << c.tabs << " tabs, selected " << c.selected;
        EXPECT_EQ(log.take(), expectedLog) << "no selection event";
    }
}

TEST(TabBarModel, TabAddedAfterTheLastWasRemovedIsNotSelected)
{
    XUITabBar bar;
    appendTabs(bar, "A");
    bar.RemoveTabAt(0);
    appendTabs(bar, "B");
    // The index went to -1 with the last tab, and adding a tab does not bring it back. A new bar
    // differs: it starts at 0, so its first tab is selected at once.
    EXPECT_EQ(bar.SelectedTabIndex(), -1);
    EXPECT_EQ(bar.SelectedTab(), nullptr);
    bar.SelectTabAtIndex(0);
    EXPECT_EQ(bar.SelectedTab()->Caption, "B");
}

TEST(TabBarModel, PopAndRemoveAllLeaveTheSelectedIndexAlone)
{
    XUITabBar bar;
    // An empty bar gives null here, whereas RemoveTabAt() throws for an index without a tab.
    EXPECT_EQ(bar.PopTab(), nullptr); // empty: nothing, no failure

    appendTabs(bar, "ABCDEF");
    bar.SelectTabAtIndex(5);
    EventLog log(&bar);
    XUITabBarItemPtr popped = bar.PopTab();
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(popped->Caption, "F");
    // Unlike RemoveTabAt(), PopTab() does not move the index: five tabs are left, 0..4, so index 5
    // names none and SelectedTab() is null.
    EXPECT_EQ(bar.SelectedTabIndex(), 5);
    EXPECT_EQ(bar.SelectedTab(), nullptr);

    // Works from the last tab to the first with one event for each. The "remove F" in the log
    // comes from the PopTab() above.
    bar.RemoveAll();
    EXPECT_EQ(bar.TabCount(), 0);
    EXPECT_EQ(bar.SelectedTabIndex(), 5);
    EXPECT_EQ(log.take(),
              (QStringList{"remove F", "remove E", "remove D", "remove C", "remove B", "remove A"}));
    bar.RemoveAll();
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(TabBarModel, ReplaceSelectsTheReplacedIndexWithoutSelectionEvent)
{
    XUITabBar bar;
    appendTabs(bar, "ABC");
    EventLog log(&bar);
    auto t = std::make_shared<XUITabBarItem>(&bar, "T");
    // The selection jumps from 0 to the replaced index 2. Listeners hear only of an added tab: no
    // event says that C went or that the selection moved.
    bar.ReplaceTabAt(2, t);
    EXPECT_EQ(bar.Tabs().at(2), t);
    EXPECT_EQ(bar.SelectedTabIndex(), 2);
    EXPECT_EQ(log.take(), QStringList{"add T 2"});
}

TEST(TabBarModel, SelectingTheSelectedTabRaisesTheEventAgain)
{
    XUITabBar bar;
    appendTabs(bar, "ABC");
    EventLog log(&bar);
    bar.SelectTabAtIndex(1);
    // A listener cannot take the event as proof that the selection changed.
    bar.SelectTabAtIndex(1);
    EXPECT_EQ(log.take(), (QStringList{"select B 1", "select B 1"}));
}

TEST(TabBarModel, HandlersRunAfterTheChange)
{
    XUITabBar bar;
    appendTabs(bar, "ABC");
    // The start values are ones the checks cannot mistake for a result. -1 would not do for the
    // index, as it is what a bar without a selection can report.
    int seenIndex = -2;
    int seenCount = -1;
    QObject context;
    // Sender and context live in the same thread, so the handler runs inside the call that raises
    // the event, and it must already see the new state.
    QObject::connect(&bar, &XUITabBar::DidSelectTab, &context,
                     [&](auto, int) { seenIndex = bar.SelectedTabIndex(); });
    QObject::connect(&bar, &XUITabBar::DidRemoveTab, &context, [&](auto) { seenCount = bar.TabCount(); });
    bar.SelectTabAtIndex(2);
    bar.RemoveTabAt(0);
    // The removal has lowered the index to 1 by now. The value seen is still 2 because a removal
    // raises no selection event.
    EXPECT_EQ(seenIndex, 2);
    EXPECT_EQ(seenCount, 2);
}

TEST(TabBarModel, SwapExchangesTwoTabsOnlyWhenBothExist)
{
    TestBar bar;
    appendTabs(bar, "ABCDEF");
    bar.SelectTabAtIndex(1);
    EventLog log(&bar);
    bar.SwapTabs(1, 3, false);
    EXPECT_EQ(captionsOf(bar), (QStringList{"A", "D", "C", "B", "E", "F"}));
    // The index does not follow the tab in this call: B was selected before the exchange, and
    // index 1 now holds D.
    EXPECT_EQ(bar.SelectedTabIndex(), 1);
    // One bad index is enough to make the call do nothing. It does so silently, where
    // RemoveTabAt() and SelectTabAtIndex() throw.
    bar.SwapTabs(1, 9, true);
    bar.SwapTabs(-1, 2, true);
    EXPECT_EQ(captionsOf(bar), (QStringList{"A", "D", "C", "B", "E", "F"}));
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_FALSE(bar.ValidTabIndex(6));
    EXPECT_TRUE(bar.ValidTabIndex(5));
}

struct Paging {
    int tabs;
    int selected; // -1: after all tabs were removed and new ones added
    bool right;
    int selectedAfter;
};

TEST(TabBarModel, PagingStepsTheSelectionAndWraps)
{
    // With three tabs, left from 0 wraps to 2 and right from 2 wraps to 0. A single tab pages to
    // itself, and with no selection paging left stays at -1.
    const Paging cases[] = {
        {3, 0, false, 2}, {3, 2, true, 0}, {3, 1, true, 2},
        {3, 1, false, 0}, {1, 0, true, 0}, {3, -1, false, -1},
    };
    for (const Paging &c : cases) {
        XUITabBar bar;
        // SelectTabAtIndex() refuses -1, so the state without a selection is reached by removing
        // the only tab. The tabs appended next leave it at -1.
        if (c.selected == -1) {
            appendTabs(bar, "Z");
            bar.RemoveTabAt(0);
        }
        appendTabs(bar, QString("ABC").left(c.tabs));
        if (c.selected >= 0)
            bar.SelectTabAtIndex(c.selected);
        EventLog log(&bar);
        c.right ? bar.PageRight() : bar.PageLeft();
        EXPECT_EQ(bar.SelectedTabIndex(), c.selectedAfter) << c.tabs << " tabs from " << c.selected;
        EXPECT_TRUE(log.lines.isEmpty()) << "paging raises no selection event";
    }
}

TEST(TabBarModel, StyleIsNeverNull)
{
    XUITabBar bar;
    auto safari = XUITabBarStyle::Safari();
    bar.setStyle(safari);
    EXPECT_EQ(bar.Style(), safari);
    // Null puts a default, unnamed style in place of Safari's. Later reads must return that same
    // object, or changes made to it through one read would be lost to the next.
    bar.setStyle(nullptr);
    auto fresh = bar.Style();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Name, QString());
    EXPECT_EQ(bar.Style(), fresh) << "the same default on later reads";
}

TEST(TabBarModel, TabsReferToTheirBarWeakly)
{
    XUITabBarItemPtr kept;
    {
        XUITabBar bar;
        appendTabs(bar, "A");
        // The shared pointer keeps the tab alive after the block ends and its bar is destroyed.
        kept = bar.Tabs().at(0);
        EXPECT_EQ(kept->Owner(), &bar);
    }
    // The tab must not hand out a pointer to the destroyed bar, so its owner reads as null from
    // then on.
    EXPECT_EQ(kept->Owner(), nullptr);
    // Clearing the owner later is allowed, although creating a tab without one throws.
    kept->setOwner(nullptr);
    EXPECT_EQ(kept->Owner(), nullptr);
}

TEST(XUIMathsClamp, UpperBoundIsTestedFirst)
{
    struct Case {
        double value, minimum, maximum, expected;
    };
    // The order of the two tests shows only when the bounds are crossed. With 10..5, 7 is above 5
    // and gives 5, while 3 is not above 5 but is below 10 and gives 10.
    const Case cases[] = {
        {5, 0, 10, 5},   {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 10, 0},
        {10, 0, 10, 10}, {7, 10, 5, 5}, // minimum above maximum: the maximum wins for a value above it
        {3, 10, 5, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XUIMaths::Clamp(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum;
    // NaN compares false with both bounds and so comes back unchanged. It is also unequal to
    // itself, so it needs a check of its own rather than a row in the table.
    EXPECT_TRUE(std::isnan(XUIMaths::Clamp(std::numeric_limits<double>::quiet_NaN(), 0, 10)));
}

} // namespace
