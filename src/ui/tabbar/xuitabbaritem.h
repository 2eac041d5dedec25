#pragma once
// One tab of an XUITabBar: its caption, optional icon, the caller's tag and
// whether it can be closed and selected.
//
// The bar holds its tabs through shared pointers; a tab refers back to its bar
// only weakly, so a tab kept elsewhere outlives the bar and then reads Owner()
// as null. Bounds and CloseIconBounds are written by the renderer while it
// draws (in the coordinates of the whole, unscrolled row of tabs) and are
// absent until then.

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class XUITabBar;

class XUITabBarItem
{
public:
    // Throws InvalidArgumentException when owner is null.
    XUITabBarItem(XUITabBar *owner, const QString &caption, const QPixmap &icon = QPixmap(),
                  const QVariant &tag = QVariant(), bool closable = true, bool enabled = true);

    // Null when no owner is held or the owning bar no longer exists.
    XUITabBar *Owner() const;
    void setOwner(XUITabBar *owner);

    std::optional<QRectF> Bounds;
    QString Caption;
    bool Closable = true;
    std::optional<QRectF> CloseIconBounds;
    bool Enabled = true;
    QPixmap Icon; // a null pixmap means no icon
    QVariant Tag;

private:
    QPointer<XUITabBar> mOwner;
};

using XUITabBarItemPtr = std::shared_ptr<XUITabBarItem>;
