#pragma once

// The optimizer's rewrite of an open document, as qpdf's program does it with
// --optimize-images, --recompress-flate, --compression-level, --object-streams
// =generate, --linearize and --newline-before-endstream, but in one document
// and with each stream compressed once:
//   movepicturesout    inline pictures of at least 1 KB become picture
//                      objects, so that they can be optimised like the rest
//                      (only worth its cost when the file has any: see
//                      pdf/inlineimages.h);
//   optimizepictures   each 8-bit grey, RGB or CMYK picture that a page draws
//                      and that is larger than 128 x 128 becomes a JPEG of
//                      libjpeg's default quality when that is smaller than its
//                      stream; a picture drawn on several pages is encoded
//                      once and stays one object;
//   recompressonce     every stream that unpacks at the general level is
//                      deflated once at the level, ahead of the write (the
//                      linearised write makes two passes, each of which would
//                      otherwise deflate it again); a Flate picture keeps its
//                      own stream when that is smaller;
//   writeoptimized     the linearised write with object streams at a version.
//
// Threads: any, several at once on different documents; libqpdf's exceptions
// pass through, as do those of the output pipeline.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QString>
#include <QtGlobal>

namespace qpdfencryptor
{

// The stored size of a stream: its /Length, else its raw data's size.
qint64 storedlength(QPDFObjectHandle stream);

void movepicturesout(QPDF &pdf);

// The pictures made JPEG. Pictures whose samples would pass `budget` bytes
// (as declared or as they unpack) are left as they are.
int optimizepictures(QPDF &pdf, qint64 budget);

// A stream that unpacks past `budget` bytes is left as it is stored.
void recompressonce(QPDF &pdf, int level, qint64 budget);

// `forced` is "1.4", or "1.7.8" for 1.7 at extension level 8. The bytes go
// to `output` (a pipeline of the caller's, which ends in the file).
void writeoptimized(QPDF &pdf, const QString &forced, Pipeline *output);

} // namespace qpdfencryptor
