/*
 * Fills style records with colours from fixed tables. A look is an array of light/dark pairs
 * without field names, and a list of pointers to the record's colour fields in the same order
 * decides which pair lands where. The constructor runs over that list to set one placeholder pair
 * everywhere; the two factories share a helper that creates a record and then overwrites those
 * placeholders from its table.
 */
#include "ui/tabbar/xuitabbarstyle.h"

#include <array>

namespace
{

// The nineteen colour fields, in the order the record declares them; a look
// gives one light/dark pair per field in the same order.
constexpr std::size_t kColourCount = 19;

struct Pair {
    unsigned light, dark;
};
using Look = std::array<Pair, kColourCount>;

// Position is the only link between a field and its pair: entry 0 of kSafari, 0xEFEFEF and
// 0x111111, goes to BackgroundColor. Swapping two entries here without swapping them in both
// tables still compiles and exchanges colours. The pointers are valid only as long as s is.
std::array<ColorGroup *, kColourCount> colourFields(XUITabBarStyle &s)
{
    // Leaving an entry out would compile too, since std::array fills the rest with null pointers,
    // which the loops would then dereference.
    return {&s.BackgroundColor,
            &s.DisabledTabBackgroundColor,
            &s.DisabledTabTextColor,
            &s.HoverTabBackgroundColor,
            &s.HoverTabCloseColor,
            &s.HoverTabTextColor,
            &s.InactiveTabBackgroundColor,
            &s.InactiveTabTextColor,
            &s.MenuButtonBackgroundColor,
            &s.MenuButtonBorderColor,
            &s.MenuButtonColor,
            &s.MenuButtonHoverBackgroundColor,
            &s.MenuButtonHoverColor,
            &s.SelectedTabBackgroundColor,
            &s.SelectedTabBottomBorderColor,
            &s.SelectedTabTextColor,
            &s.SelectedTabTopBorderColor,
            &s.TabBorderColor,
            &s.TabCloseColor};
}

void apply(XUITabBarStyle &s, const Look &look)
{
    const auto fields = colourFields(s);
    for (std::size_t i = 0; i < kColourCount; ++i)
        *fields[i] = ColorGroup::fromRgb(look[i].light, look[i].dark);
}

constexpr Look kSafari = {{
    {0xEFEFEF, 0x111111}, // BackgroundColor
    {0xEFEFEF, 0x111111}, // DisabledTabBackgroundColor
    {0x606060, 0x7F7F7F}, // DisabledTabTextColor
    {0xDDDFDF, 0x181818}, // HoverTabBackgroundColor
    {0x626262, 0x868686}, // HoverTabCloseColor
    {0x626262, 0x868686}, // HoverTabTextColor
    {0xEFEFEF, 0x111111}, // InactiveTabBackgroundColor
    {0x606060, 0x7F7F7F}, // InactiveTabTextColor
    {0xFFFFFF, 0x1D1D1D}, // MenuButtonBackgroundColor
    {0xD7D9D9, 0x2A2A2A}, // MenuButtonBorderColor
    {0x606060, 0x7F7F7F}, // MenuButtonColor
    {0xFFFFFF, 0x1D1D1D}, // MenuButtonHoverBackgroundColor
    {0x2E2E2E, 0xFFFFFF}, // MenuButtonHoverColor
    {0xFFFFFF, 0x1D1D1D}, // SelectedTabBackgroundColor
    {0xD7D9D9, 0x2A2A2A}, // SelectedTabBottomBorderColor
    {0x606060, 0xFFFFFF}, // SelectedTabTextColor
    {0xD7D9D9, 0x2A2A2A}, // SelectedTabTopBorderColor
    {0xD7D9D9, 0x2A2A2A}, // TabBorderColor
    {0x626262, 0x868686}, // TabCloseColor
}};

constexpr Look kEdge = {{
    {0xC2C1C2, 0x181818}, // BackgroundColor
    {0xFF0000, 0xFF0000}, // DisabledTabBackgroundColor
    {0x2C2C2C, 0xDFDFDF}, // DisabledTabTextColor
    {0xCCCECB, 0x1F201F}, // HoverTabBackgroundColor
    {0xAAA8AB, 0xE0DFDF}, // HoverTabCloseColor
    {0x2C2C2C, 0xDFDFDF}, // HoverTabTextColor
    {0xC2C1C2, 0x181818}, // InactiveTabBackgroundColor
    {0x2C2C2C, 0xDFDFDF}, // InactiveTabTextColor
    {0xC2C1C2, 0x181818}, // MenuButtonBackgroundColor
    {0x5E5F5F, 0x575658}, // MenuButtonBorderColor
    {0x000000, 0xFFFFFF}, // MenuButtonColor
    {0xAAA8AB, 0x3A3A3A}, // MenuButtonHoverBackgroundColor
    {0x000000, 0xFFFFFF}, // MenuButtonHoverColor
    {0xF5F5F5, 0x2C2D2D}, // SelectedTabBackgroundColor
    {0xFF0000, 0xFF0000}, // SelectedTabBottomBorderColor
    {0x2C2C2C, 0xDFDFDF}, // SelectedTabTextColor
    {0xD7D9D9, 0x2A2A2A}, // SelectedTabTopBorderColor
    {0x5E5F5F, 0x575658}, // TabBorderColor
    {0x2C2C2C, 0xDFDFDF}, // TabCloseColor
}};

// The constructor has already put placeholders in the colour fields; apply replaces all nineteen.
// FontName, FontSize and Tag keep their defaults from the header, so the looks differ only in name
// and colours.
std::shared_ptr<XUITabBarStyle> makeLook(const QString &name, const Look &look)
{
    auto style = std::make_shared<XUITabBarStyle>();
    style->Name = name;
    apply(*style, look);
    return style;
}

} // namespace

XUITabBarStyle::XUITabBarStyle()
{
    // The members are constructed before this body runs, so the pointers refer to live fields.
    for (ColorGroup *field : colourFields(*this))
        *field = ColorGroup::fromRgb(0x000000, 0xFF0000);
}

std::shared_ptr<XUITabBarStyle> XUITabBarStyle::Safari()
{
    return makeLook(QStringLiteral("Safari"), kSafari);
}

std::shared_ptr<XUITabBarStyle> XUITabBarStyle::Edge()
{
    return makeLook(QStringLiteral("Edge"), kEdge);
}
