#pragma once
// The image conversion run: every listed page of every row turned into the
// chosen non-PDF output (merged or per-row multipage TIFF, single-page TIFF,
// JPEG, PNG, HEIC, the custom page format, or one text file per row).
//
// Threads: called on the run's worker thread, which plans the rows in order,
// hands the pages to a pool of its own (one thread per core) for extraction,
// resizing, stamping and encoding, and takes the results back in list order to
// write them, so outputs and status lines come in the order of the list. At
// most a few pages per thread are in flight. Stop is read before each row is
// written and ends the reads and programs of the row in hand at once (its
// page reader may sleep on a share that stopped answering): a row it comes
// within is left unfinished, what of it was written stands, and the merged
// file is finished with the pages written; the abandon request ends the run
// at once and leaves no partial file. Every
// failure is caught per page or row, reported by a status line (and, for a
// source or an output that could not be read or written, the error list), and
// the run goes on. Nothing throws.

#include "convert/conversionrun.h"
#include "convert/image/runpolicy.h"

namespace convert::image
{

// The policy chooses, switch by switch, where the run follows its earlier form.
void processall(const ConversionRun &run, RunState &state, const ImageRunPolicy &policy);

// Tests only: while on, every page crosses from the page reader in colour,
// whatever shape its output needs (pageshape.h), so that a test can hold the
// outputs of both against each other.
void colourPagesForTests(bool on);

} // namespace convert::image
