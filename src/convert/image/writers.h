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
    QString error;    // why, in the user's words, to follow "<name> could not be saved: "
    bool ok() const { return !bytes.isEmpty(); }
};

// Baseline JPEG, `quality` 1..100, the density in dots per inch, colour or one
// grey component, no EXIF block. Huffman tables are the page's own, but for a
// page so large (over about 9,400 x 9,400 pixels in colour) that working them
// out would hold its whole coded form in memory: it takes the standard ones.
// Pages are converted to 8-bit a band of rows at a time.
EncodedFile encodeJpeg(const QImage &page, int quality, bool grey, int dpi);

// 8-bit RGB or grey PNG without alpha, its density in dots per inch.
EncodedFile encodePng(const QImage &page, bool grey, int dpi);

// HEIC at one fixed quality. The encoder takes the page whole as 8-bit RGB: a
// page whose RGB pixels would pass kLargestHeicBytes is refused with its size.
inline constexpr int heicQuality = 80;
inline constexpr qint64 kLargestHeicBytes = 512LL << 20;
EncodedFile encodeHeic(const QImage &page);

} // namespace convert::image
