// The one rule for the box a page is shown in: corners in any order read as
// the box they span; a box with no room gives the media box, else Letter.
#include "platform/pagebox.h"

#include <gtest/gtest.h>

#include <limits>

using platform::PageBox;

// Feeds a table of box and media box pairs to platform::usablePageBox and compares each answer
// with the expected corners. The rows vary one input at a time, then both, so each fallback is
// reached from a missing box as well as from one without room.
TEST(PageBox, ABoxIsReadByItsCornersAndOneWithNoRoomFallsBackToTheMediaBoxElseLetter)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const PageBox a4{0, 0, 595, 842};
    const PageBox crop{10, 20, 300, 400};
    const PageBox letter = platform::letterPageBox;
    struct Case {
        const char *what;
        // An empty optional means no box was given, while PageBox{} is a box given with all
        // corners at zero; the two must end in the same fallback.
        std::optional<PageBox> box;
        std::optional<PageBox> media;
        PageBox shown;
    };
    // Corners are listed as x, y, x, y, so {300, 400, 10, 20} spans 10 to 300 across and 20 to 400
    // up, which is crop. Finite corners are not enough: 1.7e308 - (-1.7e308) overflows a double to
    // infinity, so that width counts as no room.
    const Case cases[] = {
        {"a box with room is kept", crop, a4, crop},
        {"a box off the origin is kept", PageBox{-100, -50, 100, 50}, a4, PageBox{-100, -50, 100, 50}},
        {"no box: the media box", std::nullopt, a4, a4},
        {"all zero: the media box", PageBox{}, a4, a4},
        {"no width: the media box", PageBox{0, 0, 0, 792}, a4, a4},
        {"no height: the media box", PageBox{0, 0, 612, 0}, a4, a4},
        {"inverted across: the same box", PageBox{300, 20, 10, 400}, a4, crop},
        {"inverted up and down: the same box", PageBox{10, 400, 300, 20}, a4, crop},
        {"inverted both ways: the same box", PageBox{300, 400, 10, 20}, a4, crop},
        {"inverted with no width: the media box", PageBox{10, 400, 10, 20}, a4, a4},
        {"not a number: the media box", PageBox{0, 0, nan, 792}, a4, a4},
        {"infinite: the media box", PageBox{0, 0, inf, 792}, a4, a4},
        {"too wide to measure: the media box", PageBox{-1.7e308, 0, 1.7e308, 792}, a4, a4},
        {"both without room: Letter", PageBox{}, PageBox{0, 0, 0, 0}, letter},
        {"an inverted media box: the same box", std::nullopt, PageBox{595, 842, 0, 0}, a4},
        {"a flat media box: Letter", std::nullopt, PageBox{0, 0, 595, 0}, letter},
        {"the media box alone, empty: Letter", PageBox{}, std::nullopt, letter},
        {"the media box alone, with room", a4, std::nullopt, a4},
        {"nothing at all: Letter", std::nullopt, std::nullopt, letter},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and c.what names the row that failed.
    for (const Case &c : cases)
        EXPECT_EQ(platform::usablePageBox(c.box, c.media), c.shown) << c.what;
}
