/*
 * Tells colour from grey by the first unequal pixel: null, grey and 1-bit pictures leave early,
 * the others are scanned until red, green and blue differ.
 */
#include "convert/colortest.h"

namespace convert
{

bool isColorPicture(const QImage &image)
{
    if (image.isNull() || image.isGrayscale() || image.depth() == 1)
        return false;
    // The scan reads rows as QRgb, so other formats are converted first.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = row[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    }
    return false;
}

} // namespace convert
