// The bar's reaction to the pointer and the wheel, its hit tests, scrolling,
// paging and painting through the renderer.
#include "ui/tabbar/xuitabbar.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuimaths.h"
#include "ui/tabbar/xuitabbarrenderer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace
{

// Drag steps are at least this many ticks apart, and the pointer has to be
// further than this many points from the press point on one axis.
constexpr double kDragTicks = 10;
constexpr int kDragDistance = 10;
// A drag nearer than this to either end scrolls the strip by the same amount.
constexpr int kEdgeScroll = 40;
constexpr int kWheelFactor = 5;
// One notch of a wheel (120 eighths of a degree) is 3 wheel units.
constexpr int kAnglePerWheelUnit = 40;

bool contains(const std::optional<QRectF> &rect, double x, double y)
{
    // Edges included; a rectangle not drawn yet contains nothing.
    return rect && x >= rect->left() && x <= rect->right() && y >= rect->top() && y <= rect->bottom();
}

} // namespace

double XUITabBar::Ticks() const
{
    return std::floor(double(mClock.elapsed()) * 60.0 / 1000.0);
}

int XUITabBar::TabIndexAtXY(int x, int y, bool skipSelected) const
{
    const int px = x + mScrollPosX;
    if (mTabs.isEmpty() || px < 0)
        return -1;
    const XUITabBarItemPtr selected = SelectedTab();
    for (int i = 0; i < TabCount(); ++i) {
        if (skipSelected && mTabs.at(i) == selected)
            continue;
        if (contains(mTabs.at(i)->Bounds, px, y))
            return i;
    }
    return -1;
}

bool XUITabBar::OverCloseIconAtIndex(int index) const
{
    if (!ValidTabIndex(index) || mMouseMoveX == -1 || mMouseMoveY == -1)
        return false;
    const XUITabBarItem &tab = *mTabs.at(index);
    return tab.Closable && contains(tab.CloseIconBounds, mScrollPosX + mMouseMoveX, mMouseMoveY);
}

bool XUITabBar::OverMenuButton(bool enabled, bool supported, const std::optional<QRectF> &bounds, int x,
                               int y) const
{
    return enabled && supported && contains(bounds, x + mScrollPosX, y);
}

bool XUITabBar::OverLeftMenuButton(int x, int y) const
{
    // Without a renderer no menu button is drawn, so none can be hit.
    return OverMenuButton(mHasLeftMenuButton, mRenderer && mRenderer->SupportsLeftMenuButton(),
                          LeftMenuButtonBounds, x, y);
}

bool XUITabBar::OverRightMenuButton(int x, int y) const
{
    return OverMenuButton(mHasRightMenuButton, mRenderer && mRenderer->SupportsRightMenuButton(),
                          RightMenuButtonBounds, x, y);
}

bool XUITabBar::HandleMouseDown(int x, int y, bool contextual)
{
    mMouseDownTicks = Ticks();
    mIsDraggingTab = false;
    mMouseDownX = x;
    mMouseDownY = y;
    mMouseDownIndex = TabIndexAtXY(x, y, false);
    mMouseOverLeftMenuButton = OverLeftMenuButton(x, y);
    mMouseOverRightMenuButton = OverRightMenuButton(x, y);
    mLastClickWasContextual = contextual;
    if (contextual)
        return true;
    if (mTabs.isEmpty() || (mHasLeftMenuButton && mMouseOverLeftMenuButton) ||
        (mHasRightMenuButton && mMouseOverRightMenuButton))
        return true;
    const int i = TabIndexAtXY(x, y, false);
    if (ValidTabIndex(i) && mTabs.at(i)->Enabled)
        SelectTabAtIndex(i);
    return true;
}

void XUITabBar::HandleMouseDrag(int x, int y)
{
    if (!AllowDragReordering)
        return;
    const double now = Ticks();
    if (now - mMouseDownTicks <= kDragTicks)
        return;
    mMouseDownTicks = now;
    if (std::abs(x - mMouseDownX) <= kDragDistance && std::abs(y - mMouseDownY) <= kDragDistance)
        return;
    if (!ValidTabIndex(mMouseDownIndex))
        return;
    if (FirstTabIsFixed && mMouseDownIndex == 0)
        return;
    const bool firstStep = !mIsDraggingTab;
    if (firstStep) {
        // The drag moves the selected tab, measured by where it was drawn: a
        // drag starts only on the pressed tab when that is the selected one
        // and has been drawn (a press on a disabled tab does not select it).
        const XUITabBarItemPtr selected = SelectedTab();
        if (mMouseDownIndex != mSelectedTabIndex || !selected || !selected->Bounds)
            return;
        mDraggingTabLeftEdgeXOffset = int(x - selected->Bounds->left());
    }
    mIsDraggingTab = true;
    mMouseDragX = x;
    mMouseDragY = y;
    mDragIndex = TabIndexAtXY(x, y, true);

    if (x > width() - kEdgeScroll)
        setScrollPosX(mScrollPosX + kEdgeScroll);
    else if (x < kEdgeScroll)
        setScrollPosX(mScrollPosX - kEdgeScroll);

    if (!(FirstTabIsFixed && mDragIndex == 0) && ValidTabIndex(mDragIndex) &&
        mDragIndex != mSelectedTabIndex) {
        SwapTabs(mSelectedTabIndex, mDragIndex, false);
        mSelectedTabIndex = mDragIndex;
    }
    RequestRepaint();
    if (firstStep && mSelectedTabIndex != -1)
        emit DidStartDragging(mTabs.at(mSelectedTabIndex), mSelectedTabIndex);
}

void XUITabBar::HandleMouseUp(int x, int y)
{
    if (mIsDraggingTab) {
        mIsDraggingTab = false;
        mMouseDragX = 0;
        mMouseDragY = 0;
        mDragIndex = -1;
        RequestRepaint();
        if (ValidTabIndex(mSelectedTabIndex))
            emit DidFinishDragging(mTabs.at(mSelectedTabIndex), mSelectedTabIndex);
        return;
    }

    if (mLastClickWasContextual) {
        if (mMouseOverLeftMenuButton) {
            emit DidContextualClickLeftMenuButton(x, y);
        } else if (mMouseOverRightMenuButton) {
            emit DidContextualClickRightMenuButton(x, y);
        } else if (ValidTabIndex(mMouseOverIndex)) {
            // The tab is the one pressed; when the content moved under a
            // resting pointer the press may have hit no tab: then no event.
            if (ValidTabIndex(mMouseDownIndex))
                emit DidContextualClickTab(mTabs.at(mMouseDownIndex), x, y);
            return;
        }
    }

    if (OverCloseIconAtIndex(mMouseOverIndex))
        RemoveTabAt(mMouseOverIndex);
    else if (mHasLeftMenuButton && mMouseOverLeftMenuButton)
        emit PressedLeftMenuButton();
    else if (mHasRightMenuButton && mMouseOverRightMenuButton)
        emit PressedRightMenuButton();
}

void XUITabBar::HandleMouseMove(int x, int y)
{
    mMouseMoveX = x;
    mMouseMoveY = y;
    mMouseOverIndex = TabIndexAtXY(x, y, false);
    mMouseOverLeftMenuButton = OverLeftMenuButton(x, y);
    mMouseOverRightMenuButton = OverRightMenuButton(x, y);
    RequestRepaint();
    emit MouseMove(x, y);
}

void XUITabBar::HandleMouseExit()
{
    mMouseMoveX = -1;
    mMouseMoveY = -1;
    mMouseOverIndex = -1;
    mMouseOverLeftMenuButton = false;
    mMouseOverRightMenuButton = false;
    RequestRepaint();
    emit MouseExit();
}

bool XUITabBar::HandleMouseWheel(int x, int y, int deltaX, int deltaY)
{
    if (deltaX != 0) {
        deltaX *= kWheelFactor;
        setScrollPosX(mScrollPosX + deltaX);
        RequestRepaint();
    }
    emit MouseWheel(x, y, deltaX, deltaY);
    return false;
}

void XUITabBar::setScrollPosX(int value)
{
    if (!mRenderer)
        return;
    // Before the first paint the scale is unknown and nothing has been
    // composed: there is nothing to scroll yet.
    double maximum = 0;
    if (mScaleX > 0)
        maximum = std::trunc(std::max(double(mRenderer->BufferWidth()) / mScaleX - width(), 0.0));
    mScrollPosX = int(std::trunc(XUIMaths::Clamp(value, 0, maximum)));
    RequestRepaint();
}

void XUITabBar::PageLeft()
{
    if (TabCount() < 2 || mSelectedTabIndex == -1)
        return;
    mSelectedTabIndex = mSelectedTabIndex == 0 ? TabCount() - 1 : mSelectedTabIndex - 1;
    RequestRepaint();
    NotifySelected(mSelectedTabIndex);
}

void XUITabBar::PageRight()
{
    if (TabCount() < 2 || mSelectedTabIndex == -1)
        return;
    mSelectedTabIndex = mSelectedTabIndex == TabCount() - 1 ? 0 : mSelectedTabIndex + 1;
    RequestRepaint();
    NotifySelected(mSelectedTabIndex);
}

void XUITabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    mScaleX = painter.device()->devicePixelRatioF();
    if (!mRenderer)
        return;
    const QPoint place = pos();
    if (width() != mPaintWidth || place.y() != mPaintTop || place.x() != mPaintLeft) {
        // A moved or resized bar starts again at the beginning of its tabs.
        mNeedsFullRedraw = true;
        setScrollPosX(0);
        mPaintLeft = place.x();
        mPaintTop = place.y();
        mPaintWidth = width();
    }
    try {
        mRenderer->Render(&painter, mScrollPosX, mNeedsFullRedraw);
    } catch (const XUIException &e) {
        // A renderer that cannot draw leaves the bar empty for this paint.
        qWarning("XUITabBar: %s", e.what());
    }
}

void XUITabBar::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    HandleMouseDown(p.x(), p.y(), event->button() == Qt::RightButton);
    event->accept();
}

void XUITabBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (event->buttons() != Qt::NoButton)
        HandleMouseDrag(p.x(), p.y());
    else
        HandleMouseMove(p.x(), p.y());
    event->accept();
}

void XUITabBar::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    HandleMouseUp(p.x(), p.y());
    event->accept();
}

void XUITabBar::leaveEvent(QEvent *event)
{
    HandleMouseExit();
    QWidget::leaveEvent(event);
}

void XUITabBar::wheelEvent(QWheelEvent *event)
{
    // Qt counts eighths of a degree with the opposite sign (positive towards
    // the start); whole wheel units are passed on, the rest is kept for the
    // next turn, so that fine-grained wheels scroll too.
    mWheelRemainder -= event->angleDelta().x();
    const int units = mWheelRemainder / kAnglePerWheelUnit;
    mWheelRemainder -= units * kAnglePerWheelUnit;
    const QPoint p = event->position().toPoint();
    const bool consumed =
        HandleMouseWheel(p.x(), p.y(), units, -event->angleDelta().y() / kAnglePerWheelUnit);
    event->setAccepted(consumed);
}

void XUITabBar::changeEvent(QEvent *event)
{
    // The light or dark colours follow the palette: repaint when it changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        RequestRepaint();
    QWidget::changeEvent(event);
}
