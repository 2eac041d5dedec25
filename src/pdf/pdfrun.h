#pragma once

// The conversion run of the three PDF output modes: one merged PDF of every
// row, one PDF per row, or one PDF per page.
//
// Runs on the run's worker thread, reads only the run value and reports
// through the run state: a status line per row and page, a line and an
// error-list entry for every row or page that cannot be read (the run goes on
// with the next), and "Processing Terminated by User " when Stop or quitting
// ends it before a page; outputs finished by then stay, the one in work is not
// written. A page reader that fails itself while it decodes a picture is
// blamed, not the file; after a few such failures in a row the pictures that
// need it are left out, each with its line, without asking it again, and the
// PDFs go on. Every PDF source is opened once, at the run's start, and read
// through that descriptor to its end; one that changes while the run reads it
// is left out of each output whole, with its line ("<name> was changed during
// the run and is left out"), never written blank or as a mix of two files.
// No output replaces an input of the run or an output it already wrote: such
// a name gets "_new".

#include "convert/conversionrun.h"
#include "pdf/pdfrunpolicy.h"
#include "run/runstate.h"

namespace pdfoutput
{

// `policy` chooses where the run takes the earlier steps; Start runs
// PdfRunPolicy::current().
void processallpdf(const ConversionRun &run, RunState &state, const pdf::PdfRunPolicy &policy);

} // namespace pdfoutput
