#pragma once
// The look of a tab bar, kept apart from its model and mouse handling: the bar
// holds one renderer and asks it to paint, to report how wide the strip it
// painted is (for the scroll limit) and whether and how wide it draws menu
// buttons.
//
// A renderer refers to its bar weakly (the bar owns the renderer). All calls
// come from the bar on the main thread.

#include <QString>

class QPainter;
class XUITabBar;

class XUITabBarRenderer
{
public:
    virtual ~XUITabBarRenderer() = default;

    // Width in device pixels of the strip last composed; 0 when there is none.
    virtual qint64 BufferWidth() const = 0;
    virtual double LeftMenuButtonWidth() const = 0;
    virtual QString Name() const = 0;
    virtual XUITabBar *Owner() const = 0;
    // Paints the whole bar into g, shifted left by scrollOffset points.
    virtual void Render(QPainter *g, int scrollOffset, bool fullRedraw) = 0;
    virtual double RightMenuButtonWidth() const = 0;
    virtual bool SupportsLeftMenuButton() const = 0;
    virtual bool SupportsRightMenuButton() const = 0;
    virtual qint64 TabBarHeight() const = 0;
};
