#pragma once

// Pages of PDF outputs made from pictures, and the colour test of a page.
//
// A picture becomes a page of one point per pixel. A JPEG whose size stays is
// passed through as its own bytes, by what the page reader reads of its
// header and its first scan (no byte of it is read in this process); any
// other picture is decoded (under the readers' size checks), resized when
// asked, and written JPEG-coded when it came from a JPEG, else losslessly.
// Any thread may call, one builder per thread.

#include "pdf/pagegeometry.h"
#include "pdf/pdfbuilder.h"
#include "platform/result.h"

#include <QImage>
#include <QString>
#include <atomic>

namespace convert
{
class SourceDocument;
}

namespace PDFCaption
{

struct PicturePage {
    int index = -1;        // the page's index in the builder
    bool keptsize = false; // the resizing gave no size, so the picture kept its own
    // The page reader answered for it: it decoded the picture, or read what a
    // JPEG kept as its bytes states of itself.
    bool readByReader = false;
};

// Adds page `page` (1-based) of an opened picture file. A JPEG kept at its
// size goes in as its own bytes, a resized one as a JPEG of one fixed
// quality; PNG and TIFF pictures keep their pixels. `abandon` ends the page's
// decoding early. With `readerGivenUp` the page reader is not asked: a page
// that needs it (every JPEG page does) fails with ReaderFailed at once.
platform::Result<PicturePage> addpicturepage(pdf::PdfBuilder &builder, const convert::SourceDocument &source,
                                             qint64 page, const ResizeRequest &resize,
                                             const std::atomic<bool> *abandon, bool readerGivenUp = false);

// The page of a picture of `pixels` that states `dpi` dots per inch, in
// points; a picture that states less than 1 dpi counts as 72.
QSizeF picturepagesize(const QSize &pixels, double dpi);
// The sides a PDF page may have, in points.
inline constexpr double kMinPageSide = platform::minPdfPageSide;
inline constexpr double kMaxPageSide = platform::maxPdfPageSide;

// Adds page `page` (1-based) of an opened picture file as a page of the size
// its resolution gives, scaled as a page by the resizing (sides cut to whole
// points first) and never resampled: a JPEG keeps its own bytes, any other
// picture is written losslessly. A resolution that gives a side outside what a
// PDF page may have fails with TooLarge. `readerGivenUp` as for addpicturepage().
platform::Result<PicturePage> addpictureaspage(pdf::PdfBuilder &builder,
                                               const convert::SourceDocument &source, qint64 page,
                                               const ResizeRequest &resize, const std::atomic<bool> *abandon,
                                               bool readerGivenUp = false);

// True when a page's rendering holds a pixel that is not grey.
bool PDFisColor(const QImage &rendering);

// The most memory a resized picture may take before it is coded.
inline constexpr qint64 maxResizedPictureBytes = 512LL * 1024 * 1024;

} // namespace PDFCaption
