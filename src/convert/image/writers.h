#pragma once
// Encoders of single-page outputs: JPEG (libjpeg-turbo), PNG (libpng), HEIC
// (libheif with x265) and UTF-8 text, each writing the file at `path` (the
// run hands them a pending output's temporary name). Each answers "" on
// success or the reason it failed in the user's words; none throws, and
// several may run at once on different threads.

#include <QImage>
#include <QString>

namespace convert::image
{

// Baseline JPEG with optimised Huffman tables, `quality` 1..100, the density
// in dots per inch, colour or one grey component, no EXIF block.
QString writeJpeg(const QString &path, const QImage &page, int quality, bool grey, int dpi);

// 8-bit RGB or grey PNG without alpha, its density in dots per inch.
QString writePng(const QString &path, const QImage &page, bool grey, int dpi);

// HEIC at one fixed quality.
inline constexpr int heicQuality = 80;
QString writeHeic(const QString &path, const QImage &page);

// The text as it is, UTF-8, nothing added.
QString writeText(const QString &path, const QString &text);

// Bytes as they are (an encoded TIFF page).
QString writeBytes(const QString &path, const QByteArray &bytes);

} // namespace convert::image
