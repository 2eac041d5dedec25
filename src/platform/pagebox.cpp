#include "platform/pagebox.h"

#include <cmath>

namespace platform
{

bool pageBoxHasRoom(const PageBox &box)
{
    for (double corner : {box.llx, box.lly, box.urx, box.ury})
        if (!std::isfinite(corner))
            return false;
    // Differences of finite numbers can still overflow to infinity.
    const double width = box.width(), height = box.height();
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

PageBox usablePageBox(const std::optional<PageBox> &box, const std::optional<PageBox> &mediaBox)
{
    if (box && pageBoxHasRoom(*box))
        return *box;
    if (mediaBox && pageBoxHasRoom(*mediaBox))
        return *mediaBox;
    return letterPageBox;
}

} // namespace platform
