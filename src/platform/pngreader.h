#pragma once
// PNG pictures through libpng, row by row, with no gamma change: transparent
// parts go over white, and a picture larger than a side limit is shrunk while
// its rows arrive, so a huge picture never sits in memory whole.
//
// Values only; any thread may call; nothing throws.

#include "platform/result.h"

#include <QImage>
#include <QString>

namespace platform
{

// maxSide > 0 shrinks the picture so that its longer side is at most maxSide.
// The picture is opaque RGB32.
Result<QImage> readPng(const QString &path, int maxSide);

// The resolution a PNG file states (its pHYs chunk, in pixels per metre) in
// whole dots per inch; 0 when it states none, an aspect ratio only, or the file is
// no PNG. Reads the chunks before the picture data only.
double readPngDpi(const QString &path);

} // namespace platform
