#pragma once
// JPEG pictures through libjpeg, with the facts a page needs: its resolution
// (EXIF IFD0 first, then the JFIF density) and the EXIF copyright. The file's
// declared size is checked and the decoder's working memory is capped before
// anything large is allocated; a picture larger than a side limit is decoded
// at a reduced scale and shrunk while its rows arrive.
//
// Values only; any thread may call; nothing throws.

#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace platform
{

struct ExifFacts {
    double xResolution = 0; // 0 when absent
    int resolutionUnit = 2; // 1 none, 2 inch, 3 centimetre
    QString copyright;
};

// Reads IFD0 of an EXIF block (the bytes after "Exif\0\0": a TIFF header and
// its directories). Offsets outside the block are ignored, never followed.
ExifFacts parseExif(const QByteArray &tiffBlock);

struct JpegPicture {
    QImage image;   // RGB32, or Grayscale8 for a grey JPEG
    double dpi = 0; // 0 when the file states none
    QString copyright;
};

// maxSide > 0 shrinks the picture so that its longer side is at most maxSide.
Result<JpegPicture> readJpeg(const QString &path, int maxSide);

// What the header of a JPEG file states, read without decoding its picture.
struct JpegFacts {
    QSize size;     // pixels
    double dpi = 0; // 0 when the file states none
};
Result<JpegFacts> readJpegFacts(const QString &path);

// The working memory the decoder may take (a progressive file holds all its
// coefficients at once).
inline constexpr long maxJpegWorkingBytes = 512L * 1024 * 1024;

} // namespace platform
