// The style record, its two looks and the light/dark resolution of colours.
#include "ui/tabbar/xuitabbarstyle.h"

#include <QPalette>
#include <gtest/gtest.h>

namespace
{

// Checks the colour data of the tab bar styles against one table of expected values. A row pairs a
// field's name with a pointer to that member and its four expected colours, so one loop can visit
// the same field in a default-built, a Safari and an Edge style. The other tests cover the
// independence of the styles the factories return and the choice of light or dark from a palette's
// window colour. The tests share nothing but the constant table, so they can run in any order.
struct Field {
    const char *name;
    ColorGroup XUITabBarStyle::*member;
    unsigned safariLight, safariDark;
    unsigned edgeLight, edgeDark;
};

// The nineteen colour fields with the values of both looks.
const Field kFields[] = {
    {"BackgroundColor", &XUITabBarStyle::BackgroundColor, 0xEFEFEF, 0x111111, 0xC2C1C2, 0x181818},
    {"DisabledTabBackgroundColor", &XUITabBarStyle::DisabledTabBackgroundColor, 0xEFEFEF, 0x111111, 0xFF0000,
     0xFF0000},
    {"DisabledTabTextColor", &XUITabBarStyle::DisabledTabTextColor, 0x606060, 0x7F7F7F, 0x2C2C2C, 0xDFDFDF},
    {"HoverTabBackgroundColor", &XUITabBarStyle::HoverTabBackgroundColor, 0xDDDFDF, 0x181818, 0xCCCECB,
     0x1F201F},
    {"HoverTabCloseColor", &XUITabBarStyle::HoverTabCloseColor, 0x626262, 0x868686, 0xAAA8AB, 0xE0DFDF},
    {"HoverTabTextColor", &XUITabBarStyle::HoverTabTextColor, 0x626262, 0x868686, 0x2C2C2C, 0xDFDFDF},
    {"InactiveTabBackgroundColor", &XUITabBarStyle::InactiveTabBackgroundColor, 0xEFEFEF, 0x111111, 0xC2C1C2,
     0x181818},
    {"InactiveTabTextColor", &XUITabBarStyle::InactiveTabTextColor, 0x606060, 0x7F7F7F, 0x2C2C2C, 0xDFDFDF},
    {"MenuButtonBackgroundColor", &XUITabBarStyle::MenuButtonBackgroundColor, 0xFFFFFF, 0x1D1D1D, 0xC2C1C2,
     0x181818},
    {"MenuButtonBorderColor", &XUITabBarStyle::MenuButtonBorderColor, 0xD7D9D9, 0x2A2A2A, 0x5E5F5F, 0x575658},
    {"MenuButtonColor", &XUITabBarStyle::MenuButtonColor, 0x606060, 0x7F7F7F, 0x000000, 0xFFFFFF},
    {"MenuButtonHoverBackgroundColor", &XUITabBarStyle::MenuButtonHoverBackgroundColor, 0xFFFFFF, 0x1D1D1D,
     0xAAA8AB, 0x3A3A3A},
    {"MenuButtonHoverColor", &XUITabBarStyle::MenuButtonHoverColor, 0x2E2E2E, 0xFFFFFF, 0x000000, 0xFFFFFF},
    {"SelectedTabBackgroundColor", &XUITabBarStyle::SelectedTabBackgroundColor, 0xFFFFFF, 0x1D1D1D, 0xF5F5F5,
     0x2C2D2D},
    {"SelectedTabBottomBorderColor", &XUITabBarStyle::SelectedTabBottomBorderColor, 0xD7D9D9, 0x2A2A2A,
     0xFF0000, 0xFF0000},
    {"SelectedTabTextColor", &XUITabBarStyle::SelectedTabTextColor, 0x606060, 0xFFFFFF, 0x2C2C2C, 0xDFDFDF},
    {"SelectedTabTopBorderColor", &XUITabBarStyle::SelectedTabTopBorderColor, 0xD7D9D9, 0x2A2A2A, 0xD7D9D9,
     0x2A2A2A},
    {"TabBorderColor", &XUITabBarStyle::TabBorderColor, 0xD7D9D9, 0x2A2A2A, 0x5E5F5F, 0x575658},
    {"TabCloseColor", &XUITabBarStyle::TabCloseColor, 0x626262, 0x868686, 0x2C2C2C, 0xDFDFDF},
};

unsigned rgb(const QColor &c)
{
    // The mask below drops the alpha byte so that a colour compares with a plain 0xRRGGBB literal.
    // This check keeps a translucent colour from passing as its opaque twin.
    EXPECT_EQ(c.alpha(), 255);
    return c.rgb() & 0xFFFFFF;
}

TEST(TabBarStyle, ConstructedStyleDrawsBlackInLightAndRedInDark)
{
    XUITabBarStyle style;
    EXPECT_EQ(style.Name, QString());
    EXPECT_FALSE(style.Tag.isValid());
    EXPECT_EQ(style.FontName, "System");
    EXPECT_EQ(style.FontSize, 12);
    // The two appearances have different expected values, so a resolve that mixed them up or
    // ignored its argument would fail for each field.
    for (const Field &f : kFields) {
        EXPECT_EQ(rgb((style.*f.member).resolve(Appearance::Light)), 0x000000u) << f.name;
        EXPECT_EQ(rgb((style.*f.member).resolve(Appearance::Dark)), 0xFF0000u) << f.name;
    }
}

TEST(TabBarStyle, FactoriesGiveTheirLooks)
{
    const auto safari = XUITabBarStyle::Safari();
    const auto edge = XUITabBarStyle::Edge();
    EXPECT_EQ(safari->Name, "Safari");
    EXPECT_EQ(edge->Name, "Edge");
    for (const auto &style : {safari, edge}) {
        EXPECT_EQ(style->FontName, "System");
        EXPECT_EQ(style->FontSize, 12);
        EXPECT_FALSE(style->Tag.isValid());
    }
    // Light and Dark are read directly here, not through resolve, so a wrong stored value is told
    // apart from a wrong choice between the two. Unary * binds tighter than .*, so the expression
    // means (*safari).*f.member.
    for (const Field &f : kFields) {
        EXPECT_EQ(rgb((*safari.*f.member).Light), f.safariLight) << "Safari " << f.name;
        EXPECT_EQ(rgb((*safari.*f.member).Dark), f.safariDark) << "Safari " << f.name;
        EXPECT_EQ(rgb((*edge.*f.member).Light), f.edgeLight) << "Edge " << f.name;
        EXPECT_EQ(rgb((*edge.*f.member).Dark), f.edgeDark) << "Edge " << f.name;
    }
}

TEST(TabBarStyle, EveryCallMakesADistinctStyle)
{
    const auto first = XUITabBarStyle::Safari();
    const auto second = XUITabBarStyle::Safari();
    // This compares the pointers, not the contents. It is an ASSERT because the changes below
    // prove nothing if both names refer to one object.
    ASSERT_NE(first, second);
    first->SelectedTabTextColor.Light = Qt::green;
    first->Name = "Changed";
    EXPECT_EQ(rgb(second->SelectedTabTextColor.Light), 0x606060u);
    EXPECT_EQ(second->Name, "Safari");
    // Both temporaries live until the comparison is over, so the second cannot reuse the address
    // of the first.
    EXPECT_NE(XUITabBarStyle::Edge(), XUITabBarStyle::Edge());
}

TEST(TabBarStyle, AppearanceFollowsThePaletteWindowColour)
{
    struct Case {
        QColor window;
        Appearance expected;
    };
    // The middle pair fixes the threshold: 0x808080 still counts as light, while 0x7F7F7F, one
    // step darker, counts as dark.
    const Case cases[] = {
        {QColor(0xEFEFEF), Appearance::Light}, {Qt::white, Appearance::Light},
        {QColor(0x808080), Appearance::Light}, {QColor(0x7F7F7F), Appearance::Dark},
        {QColor(0x2D2D2D), Appearance::Dark},  {Qt::black, Appearance::Dark},
    };
    const auto safari = XUITabBarStyle::Safari();
    for (const Case &c : cases) {
        QPalette palette;
        // Without a colour group, setColor sets the role in all groups, so it does not matter
        // which group appearanceOf reads.
        palette.setColor(QPalette::Window, c.window);
        EXPECT_EQ(appearanceOf(palette), c.expected) << c.window.name().toStdString();
        // The same field resolves to the colour of the palette's appearance.
        EXPECT_EQ(rgb(safari->SelectedTabTextColor.resolve(appearanceOf(palette))),
                  c.expected == Appearance::Dark ? 0xFFFFFFu : 0x606060u);
    }
}

} // namespace
