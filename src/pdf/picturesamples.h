#pragma once

// A picture's decoded samples, for re-encoding it.
//
// libqpdf decodes JPEG pictures only when they carry no decode parameters,
// but scanners' PDF writers put /DecodeParms << /ColorTransform 1 >> on every
// picture. Such a plain JPEG (/DCTDecode alone) is decoded here with libjpeg,
// taking /ColorTransform as the PDF reader does: 1 converts YCbCr (YCCK) to
// RGB (CMYK), 0 leaves the components as stored, and without it the JPEG's
// own markers decide.
//
// Threads: any, several at once on different documents. Nothing of libjpeg
// escapes: a damaged JPEG, one whose size or components differ from what the
// picture declares, or one that is not a plain JPEG gives false. libqpdf's
// exceptions pass through as they do from pipeStreamData.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace qpdfencryptor
{

// Writes the picture's decoded samples (its declared width times its
// components per line, its declared height in lines) to `to` and finishes
// it. False when neither libqpdf nor libjpeg decodes it completely.
bool pipepicturesamples(QPDFObjectHandle stream, Pipeline *to);

} // namespace qpdfencryptor
