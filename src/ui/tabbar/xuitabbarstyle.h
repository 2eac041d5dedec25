#pragma once
// The fonts and colours a tab bar is drawn with. Every colour is a colour
// group, resolved for the light or dark appearance at the moment it is drawn.
//
// A style is a plain record: the renderer reads its fields at every paint, so
// a change to a field shows at the bar's next repaint. The two factories build
// a whole look and return a new record on every call.

#include "ui/tabbar/colorgroup.h"

#include <QString>
#include <QVariant>
#include <memory>

class XUITabBarStyle
{
public:
    // Every colour black in the light and red in the dark appearance, so that
    // a style nobody filled in stands out.
    XUITabBarStyle();
    virtual ~XUITabBarStyle() = default;

    static std::shared_ptr<XUITabBarStyle> Safari();
    static std::shared_ptr<XUITabBarStyle> Edge();

    ColorGroup BackgroundColor;
    ColorGroup DisabledTabBackgroundColor;
    ColorGroup DisabledTabTextColor;
    // Font the renderer measures captions with to size the tabs; "System"
    // stands for the desktop's interface font. FontSize is in points of the
    // bar, which are device-independent pixels here.
    QString FontName = QStringLiteral("System");
    qint64 FontSize = 12;
    ColorGroup HoverTabBackgroundColor;
    ColorGroup HoverTabCloseColor;
    ColorGroup HoverTabTextColor;
    ColorGroup InactiveTabBackgroundColor;
    ColorGroup InactiveTabTextColor;
    ColorGroup MenuButtonBackgroundColor;
    ColorGroup MenuButtonBorderColor;
    ColorGroup MenuButtonColor;
    ColorGroup MenuButtonHoverBackgroundColor;
    ColorGroup MenuButtonHoverColor;
    QString Name;
    ColorGroup SelectedTabBackgroundColor;
    ColorGroup SelectedTabBottomBorderColor;
    ColorGroup SelectedTabTextColor;
    ColorGroup SelectedTabTopBorderColor;
    ColorGroup TabBorderColor;
    ColorGroup TabCloseColor;
    QVariant Tag;
};
