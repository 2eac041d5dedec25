#pragma once
// A horizontal row of tabs drawn in code. The bar keeps an ordered list of
// tabs, one selected index and a few options, reacts to the pointer and the
// wheel, and reports what happens to its tabs through signals. It knows
// nothing of what a tab stands for.
//
// Its look belongs to an exchangeable renderer (Renderer) that draws in an
// exchangeable style (Style); without a renderer the bar draws nothing. Its
// operations never draw: they request a repaint. Signals are emitted
// synchronously, after the change that raises them. Misuse of an operation (an
// index out of range) throws the exceptions of xuiexceptions.h to the caller.
// Everything runs on the main thread.
//
// Coordinates: the renderer composes the whole row of tabs in a buffer that
// may be wider than the bar; tab bounds are in buffer coordinates, and the bar
// point (x, y) is the buffer point (x + ScrollPosX(), y). Sizes are in
// device-independent pixels; a pointer position of -1, -1 means the pointer is
// outside the bar.
//
// The bar exposes itself to the accessibility layer as a page tab list whose
// children are page tabs (see xuitabbaraccessible.h).

#include "ui/tabbar/xuitabbaritem.h"

#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class XUITabBarRenderer;
class XUITabBarStyle;

class XUITabBar : public QWidget
{
    Q_OBJECT
public:
    explicit XUITabBar(QWidget *parent = nullptr);
    ~XUITabBar() override;

    // Options read by the mouse handling and the renderer; writing them
    // requests no repaint.
    bool AllowDragReordering = true;
    bool FirstTabIsFixed = false;
    bool HasLeftBorder = false;
    bool HasRightBorder = false;
    // Where the renderer drew the menu buttons; written by the renderer.
    std::optional<QRectF> LeftMenuButtonBounds;
    std::optional<QRectF> RightMenuButtonBounds;

    // Tab operations. Indexes that name no tab throw OutOfBoundsException.
    // The selected index changes only as each operation says.
    virtual void AddTabAt(int index, const QString &caption, const QPixmap &icon = QPixmap(),
                          const QVariant &tag = QVariant(), bool closable = true, bool enabled = true);
    virtual void AppendTab(const QString &caption, const QPixmap &icon = QPixmap(),
                           const QVariant &tag = QVariant(), bool closable = true, bool enabled = true);
    // Steps the selection to the neighbouring tab, wrapping at the ends,
    // without DidSelectTab.
    virtual void PageLeft();
    virtual void PageRight();
    // Removes and returns the last tab; null on an empty bar.
    virtual XUITabBarItemPtr PopTab();
    virtual void RemoveAll();
    virtual void RemoveTabAt(int index);
    // Puts tab in place of the tab at index and selects index; a null tab
    // throws InvalidArgumentException.
    virtual void ReplaceTabAt(int index, const XUITabBarItemPtr &tab);
    virtual void SelectTabAtIndex(int index);
    virtual const QList<XUITabBarItemPtr> &Tabs() const;

    double AvailableTabSpace() const;
    int DraggingTabLeftEdgeXOffset() const { return mDraggingTabLeftEdgeXOffset; }
    bool HasLeftMenuButton() const { return mHasLeftMenuButton; }
    void setHasLeftMenuButton(bool value);
    bool HasRightMenuButton() const { return mHasRightMenuButton; }
    void setHasRightMenuButton(bool value);
    bool IsDraggingTab() const { return mIsDraggingTab; }
    QPixmap LeftMenuButtonIcon() const { return mLeftMenuButtonIcon; }
    void setLeftMenuButtonIcon(const QPixmap &icon);
    int MouseDragX() const { return mMouseDragX; }
    int MouseDragY() const { return mMouseDragY; }
    int MouseMoveX() const { return mMouseMoveX; }
    int MouseMoveY() const { return mMouseMoveY; }
    std::shared_ptr<XUITabBarRenderer> Renderer() const { return mRenderer; }
    // Stores the renderer; requests no repaint (setting the style does).
    void setRenderer(std::shared_ptr<XUITabBarRenderer> renderer);
    QPixmap RightMenuButtonIcon() const { return mRightMenuButtonIcon; }
    void setRightMenuButtonIcon(const QPixmap &icon);
    int ScrollPosX() const { return mScrollPosX; }
    // Clamped to 0 .. (strip width - bar width); dropped while there is no
    // renderer, and 0 before the first paint has told the scale.
    void setScrollPosX(int value);
    // The tab at SelectedTabIndex(), or null when that names no tab.
    XUITabBarItemPtr SelectedTab() const;
    // -1 after the last tab was removed; 0 on a new bar, also before it has
    // tabs.
    int SelectedTabIndex() const { return mSelectedTabIndex; }
    // Never null: a default style is made when none is set.
    std::shared_ptr<XUITabBarStyle> Style() const;
    void setStyle(std::shared_ptr<XUITabBarStyle> style);
    int TabCount() const { return int(mTabs.size()); }

    // Hit tests, in bar coordinates.
    int TabIndexAtXY(int x, int y, bool skipSelected) const;
    // Whether the last hover position lies on the close icon of that tab.
    bool OverCloseIconAtIndex(int index) const;
    bool OverLeftMenuButton(int x, int y) const;
    bool OverRightMenuButton(int x, int y) const;

    // Pointer notifications in bar coordinates, as the widget's events deliver
    // them. A contextual press is one with the right button.
    bool HandleMouseDown(int x, int y, bool contextual);
    void HandleMouseDrag(int x, int y);
    void HandleMouseUp(int x, int y);
    void HandleMouseMove(int x, int y);
    void HandleMouseExit();
    // Deltas in wheel units: a positive horizontal delta scrolls toward the
    // end of the strip, by 5 points a unit; the vertical delta never scrolls.
    bool HandleMouseWheel(int x, int y, int deltaX, int deltaY);

signals:
    void DidAddTab(const XUITabBarItemPtr &tab, int index);
    void DidContextualClickLeftMenuButton(int x, int y);
    void DidContextualClickRightMenuButton(int x, int y);
    void DidContextualClickTab(const XUITabBarItemPtr &tab, int x, int y);
    void DidFinishDragging(const XUITabBarItemPtr &tab, int index);
    void DidRemoveTab(const XUITabBarItemPtr &tab);
    void DidSelectTab(const XUITabBarItemPtr &tab, int index);
    void DidStartDragging(const XUITabBarItemPtr &tab, int index);
    void MouseExit();
    void MouseMove(int x, int y);
    void MouseWheel(int x, int y, int deltaX, int deltaY);
    void PressedLeftMenuButton();
    void PressedRightMenuButton();

protected:
    // The tick counter, 60 ticks a second, that spaces the steps of a drag.
    virtual double Ticks() const;
    void SwapTabs(int first, int second, bool refresh);
    bool ValidTabIndex(int index) const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void RequestRepaint();
    // Tells the accessibility layer that the tabs changed or one was selected.
    void NotifyTabsChanged();
    void NotifySelected(int index);
    bool OverMenuButton(bool enabled, bool supported, const std::optional<QRectF> &bounds, int x,
                        int y) const;

    int mDraggingTabLeftEdgeXOffset = 0;
    int mDragIndex = -1;
    bool mHasLeftMenuButton = false;
    bool mHasRightMenuButton = false;
    bool mIsDraggingTab = false;
    bool mLastClickWasContextual = false;
    QPixmap mLeftMenuButtonIcon;
    int mMouseDownIndex = -1;
    double mMouseDownTicks = 0;
    int mMouseDownX = 0;
    int mMouseDownY = 0;
    int mMouseDragX = 0;
    int mMouseDragY = 0;
    int mMouseMoveX = -1;
    int mMouseMoveY = -1;
    int mMouseOverIndex = -1;
    bool mMouseOverLeftMenuButton = false;
    bool mMouseOverRightMenuButton = false;
    bool mNeedsFullRedraw = true;
    int mPaintLeft = 0;
    int mPaintTop = 0;
    int mPaintWidth = 0;
    std::shared_ptr<XUITabBarRenderer> mRenderer;
    QPixmap mRightMenuButtonIcon;
    double mScaleX = 0;
    int mScrollPosX = 0;
    int mSelectedTabIndex = 0;
    mutable std::shared_ptr<XUITabBarStyle> mStyle;
    QList<XUITabBarItemPtr> mTabs;

    QElapsedTimer mClock;
    // Wheel rotation not yet turned into whole units.
    int mWheelRemainder = 0;
};

Q_DECLARE_METATYPE(XUITabBarItemPtr)
