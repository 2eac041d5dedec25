// Composing the whole strip: tab widths, the buffer, the order of drawing.
// One tab is drawn in xuitabbarsafaritab.cpp.
#include "ui/tabbar/xuitabbarrenderersafari.h"

#include "ui/tabbar/xuiexceptions.h"
#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

namespace
{

constexpr double kLeastTabWidth = 120;
constexpr double kCaptionAllowance = 20;
// Room for the close icon of a tab that can be closed.
constexpr double kCloseIconAllowance = 6 + 10;

} // namespace

XUITabBarRendererSafari::XUITabBarRendererSafari(XUITabBar *owner) : mOwner(owner)
{
}

XUITabBar *XUITabBarRendererSafari::Owner() const
{
    return mOwner.data();
}

qint64 XUITabBarRendererSafari::BufferWidth() const
{
    if (!Owner() || mBuffer.isNull())
        return 0;
    return mBuffer.width();
}

QFont XUITabBarRendererSafari::CaptionFont()
{
    // Inter is the installed face nearest to the platform font the look was
    // drawn with (same grotesque shapes and close widths); DejaVu Sans stands
    // in where it is missing. Sizes are device-independent pixels.
    QFont font;
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(false);
    return font;
}

QFont XUITabBarRendererSafari::StyleFont(const XUITabBarStyle &style)
{
    QFont font = style.FontName.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0
                     ? QGuiApplication::font()
                     : QFont(style.FontName);
    if (style.FontSize > 0)
        font.setPixelSize(int(style.FontSize));
    return font;
}

double XUITabBarRendererSafari::TabWidth(const XUITabBarItem &tab, QPainter *g,
                                         const XUITabBarStyle &style) const
{
    double allowance = kCaptionAllowance;
    if (tab.Enabled && tab.Closable)
        allowance += kCloseIconAllowance;
    const double caption = QFontMetricsF(StyleFont(style), g->device()).horizontalAdvance(tab.Caption);
    const double width = tab.Icon.isNull()
                             ? caption + allowance
                             : caption + (tab.Icon.deviceIndependentSize().width() + allowance + kIconGap);
    return std::max(kLeastTabWidth, width);
}

void XUITabBarRendererSafari::Render(QPainter *g, int scrollOffset, bool fullRedraw)
{
    Q_UNUSED(fullRedraw); // the strip is composed anew on every paint
    if (!g)
        throw NilObjectException(QStringLiteral("Cannot render to a Nil graphics context."));
    XUITabBar *owner = Owner();
    if (!owner)
        throw NilObjectException(QStringLiteral("Cannot render as the owning tab bar is Nil."));
    const std::shared_ptr<XUITabBarStyle> style = owner->Style();
    if (!style)
        throw NilObjectException(QStringLiteral("Cannot render as the tab bar's style object is Nil."));
    mAppearance = appearanceOf(owner->palette());

    const QList<XUITabBarItemPtr> &tabs = owner->Tabs();
    const int count = owner->TabCount();
    double widest = 0;
    for (const XUITabBarItemPtr &tab : tabs)
        widest = std::max(widest, TabWidth(*tab, g, *style));

    // The buffer has the painter's pixel density, so that one point of the
    // strip is as many device pixels as one point of the bar.
    const double ratio = g->device()->devicePixelRatioF();
    const double bufferPoints = std::trunc(std::max(double(owner->width()), count * widest));
    QPixmap buffer(QSize(qRound(bufferPoints * ratio), qRound(TabBarHeight() * ratio)));
    buffer.setDevicePixelRatio(ratio);
    const double bufferWidth = buffer.deviceIndependentSize().width();

    double common = widest;
    if (count > 0 && bufferWidth > count * widest)
        common = bufferWidth / count; // the tabs fit: stretch them to fill the bar
    common = std::max(kLeastTabWidth, common);

    QPainter b(&buffer);
    b.fillRect(QRectF(QPointF(0, 0), buffer.deviceIndependentSize()),
               style->BackgroundColor.resolve(mAppearance));

    const int selectedIndex = owner->SelectedTabIndex();
    double x = 0;
    double selectedX = 0;
    for (int i = 0; i < count; ++i) {
        if (i == selectedIndex) {
            selectedX = x; // its slot stays free; it is drawn last, on top
            x = selectedX + common;
            continue;
        }
        XUITabBarItem &tab = *tabs.at(i);
        RenderTab(tab, &b, x, *style, common);
        x = tab.Bounds->right();
    }
    // A selected index that names no tab (a new bar reports 0 before it has
    // tabs) draws no selected tab.
    if (selectedIndex >= 0 && selectedIndex < count) {
        const double at =
            owner->IsDraggingTab() ? owner->MouseDragX() - owner->DraggingTabLeftEdgeXOffset() : selectedX;
        RenderTab(*tabs.at(selectedIndex), &b, at, *style, common);
    }
    b.end();

    owner->LeftMenuButtonBounds.reset();
    owner->RightMenuButtonBounds.reset();
    mBuffer = buffer;
    g->drawPixmap(QPointF(-scrollOffset, 0), mBuffer);
}
