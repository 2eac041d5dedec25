/*
 * Forwards usable page pictures to the platform's text recognition.
 */
#include "pdf/ocrpage.h"

#include "platform/ocr.h"

namespace qpdfencryptor
{

QString ocrpage(const QImage &picture, int dpi)
{
    // A null picture skips the availability query.
    if (picture.isNull() || !platform::ocr::available())
        return {};
    return platform::ocr::recognize(picture, dpi);
}

} // namespace qpdfencryptor
