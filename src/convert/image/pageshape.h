#pragma once
// The shape in which the image run's pages cross from the page reader:
// colour, 8-bit grey or 1-bit. A page is asked for as grey or 1-bit only where
// nothing the run does with it needs its colours: its output is a grey JPEG
// or PNG or a grey or bilevel TIFF (a picture's page is turned grey or cut by
// the writers' own rule, a PDF page is drawn so by the renderer), its output name does not
// hang on the colour test (the custom format with two different formats
// does), and nothing is drawn on it or resized before it is written (no
// caption, watermark or resizing method; no 72-dpi PDF page, whose size is
// its box). The text mode and PNG sources (whose colour pages switch to
// colour LZW) keep colour pages. Every other run asks for colour.

#include "convert/conversionrun.h"
#include "convert/image/resize.h"
#include "convert/image/runpolicy.h"
#include "convert/sourcedocument.h"
#include "pagehelper/pagehelperprotocol.h"

namespace convert::image
{

// The run's resizing method and its values, as every page is resized by them.
ResizeOptions resizeOptions(const RunOptions &options, const ImageRunPolicy &policy);

// Whether the run reads a page's colour test: a PNG source's colour page
// changes its TIFF compression, and the custom format may name colour and
// grey pages differently. Elsewhere the test is not made.
bool pageColourUsed(const RunOptions &options, SourceKind source);

platform::pagehelper::Shape pageShape(const ConversionRun &run, const ImageRunPolicy &policy,
                                      SourceKind source);

} // namespace convert::image
