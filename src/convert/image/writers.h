#pragma once
// Encoders of single-page outputs: JPEG (libjpeg-turbo), PNG (libpng) and
// HEIC (libheif with x265), each giving the whole file in memory so pages
// encode in parallel and reach the disk in order; and the one file write of
// the run. None throws; several may run at once on different threads.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace convert::image
{

struct EncodedFile {
    QByteArray bytes; // the whole file; empty when encoding failed
    QString error;    // why, in the user's words
    bool ok() const { return !bytes.isEmpty(); }
};

// Baseline JPEG with optimised Huffman tables, `quality` 1..100, the density
// in dots per inch, colour or one grey component, no EXIF block.
EncodedFile encodeJpeg(const QImage &page, int quality, bool grey, int dpi);

// 8-bit RGB or grey PNG without alpha, its density in dots per inch.
EncodedFile encodePng(const QImage &page, bool grey, int dpi);

// HEIC at one fixed quality.
inline constexpr int heicQuality = 80;
EncodedFile encodeHeic(const QImage &page);

} // namespace convert::image
