#pragma once
// The automator's TIFF output: every page of a PDF rendered at the run's
// resolution, encoded by the image conversion's TIFF page encoder and gathered
// by its multipage writer, in page order.
//
// Pages are rendered and encoded on a few threads of the call's own, each with
// a document handle of its own opened from the request's source path; the
// pages in flight are bounded by a byte budget, so a long document or a large
// page does not fill the memory. A page too large to render is refused with
// the user's words and the file is not written. `stop` is tested between pages;
// a stopped or failed call leaves no file behind.

#include "automator/hotfolderloop.h"

namespace automator
{

TiffWriteResult writeMultipageTiff(const platform::PdfDocument &document, const QString &path,
                                   const TiffRequest &request, const std::atomic<bool> &stop);

TiffWriter applicationTiffWriter();

} // namespace automator
