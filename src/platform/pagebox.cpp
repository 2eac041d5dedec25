/*
 * Settles a page's box in steps: corners are put in order, a box without a finite, positive area
 * is passed over, and what is left is held against the media box, or Letter in its place.
 */
#include "platform/pagebox.h"

#include <algorithm>
#include <cmath>

namespace platform
{

PageBox normalisedPageBox(const PageBox &box)
{
    return {std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::max(box.llx, box.urx),
            std::max(box.lly, box.ury)};
}

bool pageBoxHasRoom(const PageBox &box)
{
    for (double corner : {box.llx, box.lly, box.urx, box.ury})
        if (!std::isfinite(corner))
            return false;
    // Differences of finite numbers can still overflow to infinity.
    const PageBox normal = normalisedPageBox(box);
    const double width = normal.width(), height = normal.height();
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

PageBox usablePageBox(const std::optional<PageBox> &box, const std::optional<PageBox> &mediaBox)
{
    const PageBox media =
        mediaBox && pageBoxHasRoom(*mediaBox) ? normalisedPageBox(*mediaBox) : letterPageBox;
    if (box && pageBoxHasRoom(*box)) {
        const PageBox own = normalisedPageBox(*box);
        // With no media box given, the box is not held against Letter.
        if (!mediaBox)
            return own;
        // Readers show only what lies on the media box.
        const double width = std::min(own.urx, media.urx) - std::max(own.llx, media.llx);
        const double height = std::min(own.ury, media.ury) - std::max(own.lly, media.lly);
        // On a media box of 0 0 612 792, a box of 700 0 900 792 has width 612 - 700 = -88 and is
        // passed over. One that overlaps is returned whole, not clipped.
        if (width > 0 && height > 0)
            return own;
    }
    return media;
}

} // namespace platform
