#pragma once
// The Safari look: a strip 28 points high whose tabs share one width of at
// least 120 points, the selected tab drawn last over its neighbours. The whole
// strip is composed in an off-screen picture at the bar's device pixel ratio
// (so it stays sharp on high-density screens) and copied into the bar shifted
// by the scroll offset. It draws no menu buttons.
//
// Colours come from the bar's style, resolved for the appearance of the bar's
// palette at the moment of painting.

#include "ui/tabbar/colorgroup.h"
#include "ui/tabbar/xuitabbaritem.h"
#include "ui/tabbar/xuitabbarrenderer.h"

#include <QFont>
#include <QPixmap>
#include <QPointer>

class XUITabBarStyle;

class XUITabBarRendererSafari : public XUITabBarRenderer
{
public:
    // Keeps a weak reference to owner; null is allowed.
    explicit XUITabBarRendererSafari(XUITabBar *owner);

    qint64 BufferWidth() const override;
    double LeftMenuButtonWidth() const override { return 0.0; }
    QString Name() const override { return QStringLiteral("Safari"); }
    XUITabBar *Owner() const override;
    // Throws NilObjectException without a painter, an owner or a style.
    void Render(QPainter *g, int scrollOffset, bool fullRedraw) override;
    double RightMenuButtonWidth() const override { return 0.0; }
    bool SupportsLeftMenuButton() const override { return false; }
    bool SupportsRightMenuButton() const override { return false; }
    qint64 TabBarHeight() const override { return 28; }

    // The font captions are drawn in: bold, 16 points, in the nearest
    // installed relative of the platform font the look was made for.
    static QFont CaptionFont();
    // The style's measuring font; "System" is the desktop's interface font.
    static QFont StyleFont(const XUITabBarStyle &style);

private:
    // Space between a tab's icon and its caption.
    static constexpr double kIconGap = 5;

    double TabWidth(const XUITabBarItem &tab, QPainter *g, const XUITabBarStyle &style) const;
    void RenderTab(XUITabBarItem &tab, QPainter *g, double x, const XUITabBarStyle &style, double width);
    void SetGraphicsBackgroundColor(const XUITabBarItem &tab, QPainter *g, bool selected, bool hovered,
                                    const XUITabBarStyle &style);
    void SetGraphicsFontProperties(const XUITabBarItem &tab, QPainter *g, bool selected, bool hovered);
    void DrawTabCloseIcon(XUITabBarItem &tab, int x, QPainter *g, const XUITabBarStyle &style);

    QPixmap mBuffer;
    QPointer<XUITabBar> mOwner;
    // The appearance the current Render resolves colours for.
    Appearance mAppearance = Appearance::Light;
};
