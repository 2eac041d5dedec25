// The bar's model: its tabs, the selection and the simple properties. Pointer
// handling and painting are in xuitabbarinput.cpp.
#include "ui/tabbar/xuitabbar.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuitabbaraccessible.h"
#include "ui/tabbar/xuitabbarrenderer.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QAccessible>

namespace
{

// "<before>`<index>`<after>": the index set off by grave accents.
QString indexMessage(const char *before, int index, const char *after)
{
    // With index 7 and "." as the tail this gives "Cannot add a tab at index `7`."
    return QString::fromLatin1(before) + QLatin1Char('`') + QString::number(index) + QLatin1Char('`') +
           QString::fromLatin1(after);
}

} // namespace

XUITabBar::XUITabBar(QWidget *parent) : QWidget(parent), mStyle(std::make_shared<XUITabBarStyle>())
{
    installTabBarAccessibility();
    setMouseTracking(true); // hover feedback needs moves without a pressed button
    // Ticks() derives its count from this clock, so it has to run before the first press or drag
    // is timed.
    mClock.start();
}

XUITabBar::~XUITabBar() = default;

void XUITabBar::AddTabAt(int index, const QString &caption, const QPixmap &icon, const QVariant &tag,
                         bool closable, bool enabled)
{
    // An index equal to TabCount() is accepted and appends: with 3 tabs, 0 to 3 are valid.
    // ValidTabIndex() would refuse that last place, so it is not used here.
    if (index < 0 || index > TabCount())
        throw OutOfBoundsException(indexMessage("Cannot add a tab at index ", index, "."));
    auto tab = std::make_shared<XUITabBarItem>(this, caption, icon, tag, closable, enabled);
    // The selected index is left as it is, so a tab inserted at or before it shifts which tab that
    // number names.
    mTabs.insert(index, tab);
    RequestRepaint();
    NotifyTabsChanged();
    // Emitted last, so a handler already finds the tab in the list and may itself change the bar.
    emit DidAddTab(tab, index);
}

void XUITabBar::AppendTab(const QString &caption, const QPixmap &icon, const QVariant &tag, bool closable,
                          bool enabled)
{
    AddTabAt(TabCount(), caption, icon, tag, closable, enabled);
}

XUITabBarItemPtr XUITabBar::PopTab()
{
    if (mTabs.isEmpty())
        return nullptr;
    // The shared pointer taken here keeps the tab alive for the signal and the caller after the
    // list has let go of it.
    XUITabBarItemPtr tab = mTabs.takeLast();
    RequestRepaint();
    NotifyTabsChanged();
    emit DidRemoveTab(tab);
    return tab;
}

void XUITabBar::RemoveAll()
{
    // The count is taken once because PopTab() shrinks the list. Should a handler of DidRemoveTab
    // add tabs, the loop still ends; should it remove some, the surplus calls find an empty bar
    // and do nothing.
    const int count = TabCount();
    for (int i = 0; i < count; ++i)
        PopTab();
}

void XUITabBar::RemoveTabAt(int index)
{
    if (!ValidTabIndex(index))
        throw OutOfBoundsException(indexMessage("Cannot remove tab at index ", index, " as it is invalid."));
    XUITabBarItemPtr tab = mTabs.takeAt(index);

    // The selection moves one place left whichever tab went, so that it stays
    // inside the list; it does not follow the selected tab.
    const int last = TabCount() - 1;
    // With 4 tabs, removing one leaves last = 2: a selection of 3 becomes 2 through the bound, 2
    // becomes 1 through the decrement, and 0 stays 0. The bound and the decrement exclude each
    // other, so the index never drops by two.
    if (mTabs.isEmpty())
        mSelectedTabIndex = -1;
    else if (mSelectedTabIndex > last)
        mSelectedTabIndex = last;
    else if (mSelectedTabIndex > 0)
        --mSelectedTabIndex;

    RequestRepaint();
    NotifyTabsChanged();
    // Handlers see the shortened list and the adjusted selection. A selection that changed here is
    // not announced by DidSelectTab.
    emit DidRemoveTab(tab);
}

void XUITabBar::ReplaceTabAt(int index, const XUITabBarItemPtr &tab)
{
    if (!ValidTabIndex(index))
        throw OutOfBoundsException(
            indexMessage("Cannot replace the tab at index ", index, " as the index is invalid."));
    // Drawing and hit tests use every entry as a tab, so the list holds none
    // that is null.
    if (!tab)
        throw InvalidArgumentException(
            indexMessage("Cannot replace the tab at index ", index, " with a Nil tab."));
    mTabs[index] = tab;
    mSelectedTabIndex = index;
    RequestRepaint();
    NotifyTabsChanged();
    // A replacement is reported as an added tab only; neither DidRemoveTab for the old tab nor
    // DidSelectTab for the new selection is emitted.
    emit DidAddTab(tab, index);
}

void XUITabBar::SelectTabAtIndex(int index)
{
    if (!ValidTabIndex(index))
        throw OutOfBoundsException(
            indexMessage("Cannot select the tab at index ", index, " as that index is invalid."));
    // A disabled tab is not refused here: the mouse press and the accessible action test Enabled
    // before they call. Selecting the current tab again also emits the signal.
    mSelectedTabIndex = index;
    RequestRepaint();
    NotifySelected(index);
    const XUITabBarItemPtr tab = mTabs.at(index); // a handler may change the list
    emit DidSelectTab(tab, index);
}

const QList<XUITabBarItemPtr> &XUITabBar::Tabs() const
{
    // This is the live list, not a copy; a loop over it must not trigger operations that add or
    // remove tabs.
    return mTabs;
}

void XUITabBar::SwapTabs(int first, int second, bool refresh)
{
    if (!ValidTabIndex(first) || !ValidTabIndex(second))
        return;
    // Only the places change, not the selected index. A drag therefore sets the index to the new
    // place itself right afterwards, and passes refresh as false because it requests its own
    // repaint.
    mTabs.swapItemsAt(first, second);
    NotifyTabsChanged();
    if (refresh)
        RequestRepaint();
}

bool XUITabBar::ValidTabIndex(int index) const
{
    return index >= 0 && index < TabCount();
}

double XUITabBar::AvailableTabSpace() const
{
    // A menu button takes room only when the renderer draws it; without a
    // renderer there is none.
    int total = 0;
    // The sum is cut to whole pixels after each button. A bar 300 wide with two drawn buttons of
    // 20 leaves 260; a bar narrower than its buttons gives a negative result.
    if (mHasLeftMenuButton && mRenderer && mRenderer->SupportsLeftMenuButton())
        total = int(mRenderer->LeftMenuButtonWidth() + total);
    if (mHasRightMenuButton && mRenderer && mRenderer->SupportsRightMenuButton())
        total = int(mRenderer->RightMenuButtonWidth() + total);
    return double(width() - total);
}

void XUITabBar::setHasLeftMenuButton(bool value)
{
    mHasLeftMenuButton = value;
    RequestRepaint();
}

void XUITabBar::setHasRightMenuButton(bool value)
{
    mHasRightMenuButton = value;
    RequestRepaint();
}

void XUITabBar::setLeftMenuButtonIcon(const QPixmap &icon)
{
    mLeftMenuButtonIcon = icon;
    RequestRepaint();
}

void XUITabBar::setRightMenuButtonIcon(const QPixmap &icon)
{
    mRightMenuButtonIcon = icon;
    RequestRepaint();
}

void XUITabBar::setRenderer(std::shared_ptr<XUITabBarRenderer> renderer)
{
    mRenderer = std::move(renderer);
}

XUITabBarItemPtr XUITabBar::SelectedTab() const
{
    // The index can name no tab, as 0 does on a new bar, so it is checked before the list is read.
    return ValidTabIndex(mSelectedTabIndex) ? mTabs.at(mSelectedTabIndex) : nullptr;
}

std::shared_ptr<XUITabBarStyle> XUITabBar::Style() const
{
    // A null style may have been set. The default is stored, which is why mStyle is mutable, so
    // later calls return the same object and changes made to it last.
    if (!mStyle)
        mStyle = std::make_shared<XUITabBarStyle>();
    return mStyle;
}

void XUITabBar::setStyle(std::shared_ptr<XUITabBarStyle> style)
{
    mStyle = std::move(style);
    // Without a renderer nothing is drawn, so a new style has nothing to show yet.
    if (mRenderer)
        RequestRepaint();
}

void XUITabBar::RequestRepaint()
{
    // update() only schedules a paint and Qt merges repeated requests, so operations may call this
    // freely, several times in a row.
    update();
}

void XUITabBar::NotifyTabsChanged()
{
    // A reorder event makes assistive clients read the children again, which covers added,
    // removed, replaced and swapped tabs alike.
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void XUITabBar::NotifySelected(int index)
{
    QAccessibleEvent event(this, QAccessible::Selection);
    // The child number is the tab's index, the same number the bar's accessible interface takes in
    // child().
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}
