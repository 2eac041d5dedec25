/*
 * Sets up a tab with a bar that must exist at construction, then holds that bar weakly.
 */
#include "ui/tabbar/xuitabbaritem.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuitabbar.h"

XUITabBarItem::XUITabBarItem(XUITabBar *owner, const QString &caption, const QPixmap &icon,
                             const QVariant &tag, bool closable, bool enabled)
{
    if (!owner)
        throw InvalidArgumentException(QStringLiteral("Tab bar items must have a non-Nil owner."));
    setOwner(owner);
    Caption = caption;
    Icon = icon;
    Tag = tag;
    Closable = closable;
    Enabled = enabled;
}

XUITabBar *XUITabBarItem::Owner() const
{
    return mOwner.data();
}

void XUITabBarItem::setOwner(XUITabBar *owner)
{
    // Null is accepted here, unlike in the constructor; Owner() then returns null.
    mOwner = owner;
}
