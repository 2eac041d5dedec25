#pragma once

// Paper names of the paper-size option list turned into page sizes.
//
// Pure lookups: no state, no failure. The points table and the 300-dpi pixel
// table are two tables of their own (the pixel one is not the points scaled),
// so both are kept as written. "As Is", the empty row and any unknown name
// are no paper and give 0 x 0.

#include <QString>
#include <QtGlobal>

namespace qpdfencryptor
{

// The record carries no unit: points from getpagesize, pixels from
// getpdfpagesize.
struct pagedimensions {
    qint64 height = 0;
    qint64 width = 0;
};

// Size in PDF points (1/72 inch) of the named paper; the name is trimmed and
// compared without regard to case.
pagedimensions getpagesize(const QString &name);

// Size in pixels of the named paper at `dpi` dots per inch; a half pixel is
// rounded away from zero, for width and height alike.
pagedimensions getpdfpagesize(const QString &name, qint64 dpi);

} // namespace qpdfencryptor
