#pragma once
// The automator's TIFF output: every page of a PDF rendered at the run's
// resolution, encoded by the image conversion's TIFF page encoder and gathered
// by its multipage writer, in page order.
//
// Pages are rendered by the runs' page reader processes, never in this
// process, and encoded on a few threads of the call's own; the request's page
// boxes tell how many pages there are and what each may take. The pages in
// flight are bounded by a byte budget, so a long document or a large page
// does not fill the memory. A page too large to render is refused with
// the user's words and the file is not written. `stop` is tested between pages;
// a stopped or failed call leaves no file behind.

#include "automator/hotfolderloop.h"

namespace automator
{

TiffWriteResult writeMultipageTiff(const QString &path, const TiffRequest &request,
                                   const std::atomic<bool> &stop);

TiffWriter applicationTiffWriter();

} // namespace automator
