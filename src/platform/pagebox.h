#pragma once
// Which box a PDF page is shown in when its own boxes say nothing usable: one
// rule for every reader of page boxes (the page helper, Bates, the PDF run),
// so that a page is the same size in every output.
//
// A box with no room (empty, inverted, or not a finite number) is passed over
// for the page's media box, and a media box with no room for Letter
// (612 x 792 points), as PDF readers draw such pages.

#include <optional>

namespace platform
{

// A page box in PDF user space: lower-left and upper-right corners, in points.
struct PageBox {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
    bool operator==(const PageBox &) const = default;
};

inline constexpr PageBox letterPageBox{0, 0, 612, 792};

// True when the upper-right corner lies right of and above the lower-left
// one, every corner a finite number.
bool pageBoxHasRoom(const PageBox &box);

// The box to show: `box` (a crop box, say; none when the page has none) when
// it has room, else `mediaBox` when that has room, else Letter. For the media
// box itself, give it as `box` and no `mediaBox`.
PageBox usablePageBox(const std::optional<PageBox> &box, const std::optional<PageBox> &mediaBox = {});

} // namespace platform
