#pragma once
// Text recognition of a page picture, over tesseract with its English data.
//
// Threads: every thread that calls recognize() gets a recogniser of its own,
// made at its first call and kept until the thread ends, so pages may be
// recognised on several threads at once. No tesseract parameter is changed
// through the API: those are global to the library and would race.
//
// tesseract runs parts of its work on OpenMP teams; a recognising thread runs
// them alone (the limit is the thread's own, set before its first page), since
// our runs already spread pages over the cores. Nothing of this goes through
// the environment, so the programs we start see the user's own.

#include <QImage>
#include <QString>

namespace platform::ocr
{

// True when a recogniser can be made on this thread (library and English data
// present). The answer is kept for the thread.
bool available();

// The recognised lines of the picture, in the recogniser's order, joined by
// "\n" with none after the last. "" when recognition is not available, fails,
// or finds nothing. `dpi` is the picture's resolution (below 70 counts as 72).
// A picture is read grey, but for a two-tone one of over 100 million pixels,
// which is read as it is, 1 bit a pixel.
QString recognize(const QImage &image, int dpi);

} // namespace platform::ocr
