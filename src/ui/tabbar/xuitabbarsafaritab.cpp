// Drawing one tab of the Safari look: background, frame lines, close icon,
// icon and caption, and recording where the tab and its close icon lie.
#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace
{

constexpr double kCloseIconOffset = 10;
constexpr double kCloseIconSize = 6;

QSizeF pointSize(QPainter *g)
{
    const QPaintDevice *device = g->device();
    return QSizeF(device->width(), device->height()) / device->devicePixelRatioF();
}

void setDrawingColor(QPainter *g, const QColor &color)
{
    g->setPen(QPen(color, 1));
    g->setBrush(color);
}

// A frame line one point thick covering the points from its start towards
// larger coordinates, so that it falls on whole device pixels at any integer
// pixel ratio: the line at y = H - 1 is the strip's last row of points.
void drawFrameLine(QPainter *g, double x1, double y1, double x2, double y2)
{
    const QColor color = g->pen().color();
    if (y1 == y2)
        g->fillRect(QRectF(std::min(x1, x2), y1, std::abs(x2 - x1), 1), color);
    else
        g->fillRect(QRectF(x1, std::min(y1, y2), 1, std::abs(y2 - y1)), color);
}

} // namespace

void XUITabBarRendererSafari::SetGraphicsBackgroundColor(const XUITabBarItem &tab, QPainter *g, bool selected,
                                                         bool hovered, const XUITabBarStyle &style)
{
    const ColorGroup &group = selected       ? style.SelectedTabBackgroundColor
                              : !tab.Enabled ? style.DisabledTabBackgroundColor
                              : hovered      ? style.HoverTabBackgroundColor
                                             : style.InactiveTabBackgroundColor;
    setDrawingColor(g, group.resolve(mAppearance));
}

void XUITabBarRendererSafari::SetGraphicsFontProperties(const XUITabBarItem &tab, QPainter *g, bool selected,
                                                        bool hovered)
{
    g->setFont(CaptionFont());
    const std::shared_ptr<XUITabBarStyle> style = Owner()->Style();
    const ColorGroup &group = selected       ? style->SelectedTabTextColor
                              : !tab.Enabled ? style->DisabledTabTextColor
                              : hovered      ? style->HoverTabTextColor
                                             : style->InactiveTabTextColor;
    setDrawingColor(g, group.resolve(mAppearance));
}

void XUITabBarRendererSafari::DrawTabCloseIcon(XUITabBarItem &tab, int x, QPainter *g,
                                               const XUITabBarStyle &style)
{
    const XUITabBar &owner = *Owner();
    const double h = pointSize(g).height() / 2;
    const QRectF box(x, h - kCloseIconSize / 2, kCloseIconSize, kCloseIconSize);
    tab.CloseIconBounds = box;
    const double px = owner.MouseMoveX() + owner.ScrollPosX();
    const double py = owner.MouseMoveY();
    const bool over = px >= box.left() && px <= box.right() && py >= box.top() && py <= box.bottom();
    const QColor color = (over ? style.HoverTabCloseColor : style.TabCloseColor).resolve(mAppearance);

    g->save();
    g->setRenderHint(QPainter::Antialiasing, true);
    g->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    g->drawLine(box.topLeft(), box.bottomRight());
    g->drawLine(box.bottomLeft(), box.topRight());
    g->restore();
}

void XUITabBarRendererSafari::RenderTab(XUITabBarItem &tab, QPainter *g, double x,
                                        const XUITabBarStyle &style, double width)
{
    const XUITabBar &owner = *Owner();
    const QSizeF area = pointSize(g);
    const double H = area.height();

    const bool selected = owner.SelectedTab().get() == &tab;
    const bool pointerInside = owner.MouseMoveX() != -1 && owner.MouseMoveY() != -1;
    const double pointerX = owner.MouseMoveX() + owner.ScrollPosX();
    const bool hovered = pointerInside && x <= pointerX && pointerX <= x + width;

    SetGraphicsBackgroundColor(tab, g, selected, hovered, style);
    g->fillRect(QRectF(x, 0, width, H), g->brush());

    const QColor border = style.TabBorderColor.resolve(mAppearance);
    if (selected) {
        setDrawingColor(g, style.SelectedTabBottomBorderColor.resolve(mAppearance));
        drawFrameLine(g, x, H - 1, x + width, H - 1);
    } else {
        setDrawingColor(g, border);
        drawFrameLine(g, x, 0, x + width, 0);
        drawFrameLine(g, x, H - 1, x + width, H - 1);
    }
    if (x > 0 || owner.HasLeftBorder) {
        setDrawingColor(g, border);
        drawFrameLine(g, x, 0, x, H);
    }
    if (x < area.width()) {
        // The edge of a tab that ends at the strip's end would fall just
        // outside it; with a right border the bar shows it on its last column.
        double edge = x + width;
        if (owner.HasRightBorder && edge >= area.width())
            edge = area.width() - 1;
        setDrawingColor(g, border);
        drawFrameLine(g, edge, 0, edge, H);
    }

    if (tab.Enabled && tab.Closable && hovered)
        DrawTabCloseIcon(tab, int(std::trunc(x + kCloseIconOffset)), g, style);

    SetGraphicsFontProperties(tab, g, selected, hovered);
    const QFontMetricsF metrics(g->font(), g->device());
    const QSizeF icon = tab.Icon.isNull() ? QSizeF() : tab.Icon.deviceIndependentSize();
    double content = metrics.horizontalAdvance(tab.Caption);
    if (!tab.Icon.isNull())
        content += icon.width() + kIconGap;

    // Icon and caption are centred on the whole tab and kept inside it, so a
    // long caption never runs into its neighbours.
    double cx = x + width / 2 - content / 2;
    g->save();
    g->setClipRect(QRectF(x, 0, width, H), Qt::IntersectClip);
    if (!tab.Icon.isNull()) {
        g->drawPixmap(QPointF(cx, H / 2 - icon.height() / 2), tab.Icon);
        cx += icon.width() + kIconGap;
    }
    g->setRenderHint(QPainter::TextAntialiasing, true);
    g->drawText(QPointF(cx, (H - metrics.height()) / 2 + metrics.ascent()), tab.Caption);
    g->restore();

    tab.Bounds = QRectF(x, 0, width, double(TabBarHeight()));
}
