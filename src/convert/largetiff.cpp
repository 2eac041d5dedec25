/*
 * Turns the 1-based page number into the 0-based index the reader takes, so page 1 asks for index
 * 0, and refuses numbers below 1 before reading.
 */
#include "convert/largetiff.h"

#include "platform/tiffreader.h"

namespace largetiff
{

Page loadtiff(const QString &path, int limit, int pageNumber)
{
    Page page;
    if (pageNumber < 1) {
        page.reason = QStringLiteral("There is no page %1").arg(pageNumber);
        return page;
    }
    platform::TiffPage read = platform::readTiffPage(path, pageNumber - 1, limit);
    page.image = std::move(read.image);
    page.reason = read.error;
    return page;
}

} // namespace largetiff
