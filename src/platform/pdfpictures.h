#pragma once
// Pictures made ready to be pages of a PDF, without any PDF library: a JPEG
// file checked to decode and to make a page PDF can hold, and a picture coded
// as the page's stream (JPEG at a quality, or Flate at zlib's level, as grey
// when every pixel is grey, else RGB). What comes out goes into a build plan
// (platform/pdfbuildplan.h); the writer lays it on a page as it stands.
//
// Any thread; nothing throws.

#include "platform/jpegreader.h"
#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace platform
{

struct JpegPage {
    int width = 0, height = 0;
    int colourspace = 0; // libjpeg-turbo's
    QSizeF shown;        // the page, in points
};
// A JPEG file's own bytes as a page of `size` points (empty: one point per
// pixel), by what its header states and how far its first scan's data
// reaches (`facts`, as platform::inspectJpeg reads them; read where a read
// that does not return costs no thread of the application). Nothing is
// decoded: a JPEG that holds almost none of the picture its header declares
// fails here instead of in every reader of the document, while a large
// progressive JPEG that no decode cap would let through goes in as it is. A
// page outside PDF's page sides fails too, as do colours a page cannot show;
// each failure names the file by `shown`.
Result<JpegPage> checkJpegPage(const JpegFacts &facts, const QString &shown, const QSizeF &size = QSizeF());

struct CodedPicture {
    QByteArray data;
    int width = 0, height = 0;
    bool grey = false;
    bool jpeg = false; // else Flate
};
// `picture` coded at `jpegQuality` (1 to 100), or losslessly when 0 with
// zlib at `zlibLevel` (1 to 9; anything else: zlib's default).
Result<CodedPicture> codePicture(const QImage &picture, int jpegQuality, int zlibLevel);

} // namespace platform
