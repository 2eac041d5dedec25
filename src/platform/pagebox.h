#pragma once
// Which box a PDF page is shown in: one rule for every reader of page boxes
// (the page helper, Bates, the PDF run), so that a page is the same size in
// every output and the size the renderer draws it at.
//
// A box given by two other opposite corners is turned into the same box by
// its lower-left and upper-right ones, as PDF readers read rectangles. A box
// with no room even then (empty, a line, or not finite numbers) is passed
// over for the page's media box, and a media box with no room for Letter
// (612 x 792 points), as PDF readers draw such pages.

#include <optional>

namespace platform
{

// A page box in PDF user space, in points: two opposite corners as the file
// gives them (lower-left and upper-right once normalised).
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

// The same box by its lower-left and upper-right corners.
PageBox normalisedPageBox(const PageBox &box);

// True when the box, normalised, encloses an area: its corners finite
// numbers, its width and height above zero.
bool pageBoxHasRoom(const PageBox &box);

// The box to show, normalised: `box` (a crop box, say; none when the page has
// none) when it has room, on the media box too, else `mediaBox` when that has
// room, else Letter. For the media box itself, give it as `box` and no
// `mediaBox`.
PageBox usablePageBox(const std::optional<PageBox> &box, const std::optional<PageBox> &mediaBox = {});

} // namespace platform
