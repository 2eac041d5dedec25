#pragma once

// Text recognition of a page picture, for the image conversion's text output.

#include <QImage>
#include <QString>

namespace qpdfencryptor
{

// The recognised lines of the picture, joined by "\n" with none after the
// last; "" when recognition is not available, fails or finds nothing. `dpi` is
// the picture's resolution. Any thread may call.
QString ocrpage(const QImage &picture, int dpi = 72);

} // namespace qpdfencryptor
