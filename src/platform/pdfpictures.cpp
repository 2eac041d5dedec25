/*
 * Turns pictures into what a PDF page needs, by two separate routes that share no state. A JPEG
 * file is judged from facts already read from it and yields only its size, colour space and page
 * size; its bytes are not touched here. A picture in memory is reduced to grey or RGB, then coded
 * as a JPEG or as one zlib stream and returned with its bytes. Both routes report failure as an
 * error result.
 */
#include "platform/pdfpictures.h"

#include "platform/jpegreader.h"
#include "platform/pdfbuildplan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <new>
#include <turbojpeg.h>
#include <zlib.h>

namespace platform
{

namespace
{

// libjpeg-turbo's TurboJPEG name of the colour space of a JPEG's coded data,
// or -1 for one a PDF page cannot take as it stands.
int turboColourSpace(int colourSpace)
{
    switch (J_COLOR_SPACE(colourSpace)) {
    case JCS_GRAYSCALE:
        return TJCS_GRAY;
    case JCS_RGB:
        return TJCS_RGB;
    case JCS_YCbCr:
        return TJCS_YCbCr;
    case JCS_CMYK:
        return TJCS_CMYK;
    case JCS_YCCK:
        return TJCS_YCCK;
    default:
        return -1;
    }
}

} // namespace

Result<JpegPage> checkJpegPage(const JpegFacts &facts, const QString &shown, const QSizeF &pageSize)
{
    JpegPage page;
    page.width = facts.size.width();
    page.height = facts.size.height();
    page.colourspace = turboColourSpace(facts.colourSpace);
    // Zero is a valid value here (TJCS_RGB), so only a negative one means failure.
    if (page.colourspace < 0) {
        return Error{ErrorKind::Unsupported,
                     shown + QStringLiteral(" holds its colours in a form a PDF page cannot show")};
    }
    // The file's own bytes go into the document: what its header and its
    // scan data say is all a reader of the page needs, so nothing is decoded.
    if (const Status enough = checkJpegData(facts, shown); !enough)
        return enough.error();
    // One side of zero or less makes the whole size empty, and both sides then come from the
    // pixels: 600 x 800 pixels give 600 x 800 points.
    page.shown = pageSize.isEmpty() ? QSizeF(page.width, page.height) : pageSize;
    const auto fits = [](double side) { return side >= minPdfPageSide && side <= maxPdfPageSide; };
    if (!fits(page.shown.width()) || !fits(page.shown.height())) {
        // The sides are cut, not rounded, for the message: 2.7 points reads as 2, where rounding
        // would print 3, the stated minimum.
        return Error{ErrorKind::TooLarge,
                     QStringLiteral("%1 would make a page of %2 x %3 points: a PDF page measures 3 to 14,400 "
                                    "points a side")
                         .arg(shown)
                         .arg(std::trunc(page.shown.width()), 0, 'f', 0)
                         .arg(std::trunc(page.shown.height()), 0, 'f', 0)};
    }
    return page;
}

namespace
{
Error notCoded()
{
    return Error{ErrorKind::Unsupported, QStringLiteral("The picture could not be coded.")};
}

// Deflates the rows as one zlib stream, fed a row at a time.
bool deflateRows(const QImage &pixels, int rowBytes, int level, QByteArray &out)
{
    z_stream z{};
    // Level 0, which zlib takes as no compression, also falls to the default here.
    if (deflateInit(&z, level >= 1 && level <= 9 ? level : Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    constexpr int chunk = 1 << 16;
    unsigned char buffer[chunk];
    bool ok = true;
    const auto pump = [&](int flush) {
        do {
            z.next_out = buffer;
            z.avail_out = chunk;
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                return;
            }
            // A full buffer may mean more output is waiting, so deflate runs again. Room left over
            // means the row was consumed whole, which must hold before the next row replaces
            // next_in.
            out.append(reinterpret_cast<const char *>(buffer), chunk - static_cast<int>(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    // Scan lines are padded to four bytes, and the padding must stay out of the stream: an RGB row
    // 5 pixels wide feeds 15 bytes of its 16.
    for (int y = 0; y < pixels.height() && ok; ++y) {
        z.next_in = const_cast<unsigned char *>(pixels.constScanLine(y));
        z.avail_in = static_cast<uInt>(rowBytes);
        pump(Z_NO_FLUSH);
    }
    if (ok) {
        z.next_in = nullptr;
        z.avail_in = 0;
        int rc = Z_OK;
        // Z_OK means the end is not yet written, so the loop goes on with a fresh buffer; only
        // Z_STREAM_END counts as a complete stream.
        while (rc == Z_OK) {
            z.next_out = buffer;
            z.avail_out = chunk;
            rc = deflate(&z, Z_FINISH);
            out.append(reinterpret_cast<const char *>(buffer), chunk - static_cast<int>(z.avail_out));
        }
        ok = rc == Z_STREAM_END;
    }
    deflateEnd(&z);
    return ok;
}
} // namespace

Result<CodedPicture> codePicture(const QImage &picture, int jpegQuality, int zlibLevel)
{
    if (picture.isNull()) {
        return Error{ErrorKind::Unsupported, QStringLiteral("The picture is empty.")};
    }
    CodedPicture coded;
    coded.grey = picture.allGray();
    const QImage pixels =
        picture.convertToFormat(coded.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int components = coded.grey ? 1 : 3;
    coded.width = pixels.width();
    coded.height = pixels.height();
    // The conversion gives a null picture when it cannot get its memory.
    if (pixels.isNull())
        return Error{ErrorKind::TooLarge, QStringLiteral("The picture is too large.")};
    if (jpegQuality > 0) {
        tjhandle tj = tjInitCompress();
        unsigned char *jpeg = nullptr;
        unsigned long jpegSize = 0;
        // The row stride is passed so that padding is skipped. With a null buffer TurboJPEG
        // allocates the output itself, hence the tjFree below, after the bytes are copied. Colour
        // is stored at half resolution both ways (4:2:0).
        const int rc =
            tj ? tjCompress2(tj, pixels.constBits(), coded.width, static_cast<int>(pixels.bytesPerLine()),
                             coded.height, coded.grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &jpegSize,
                             coded.grey ? TJSAMP_GRAY : TJSAMP_420, std::clamp(jpegQuality, 1, 100),
                             TJFLAG_ACCURATEDCT)
               : -1;
        if (rc == 0)
            coded.data = QByteArray(reinterpret_cast<const char *>(jpeg), static_cast<qsizetype>(jpegSize));
        if (jpeg)
            tjFree(jpeg);
        if (tj)
            tjDestroy(tj);
        if (rc != 0)
            return notCoded();
        coded.jpeg = true;
        return coded;
    }
    // Compressed now, so a document of many pictures holds them coded.
    try {
        if (!deflateRows(pixels, coded.width * components, zlibLevel, coded.data))
            return notCoded();
    } catch (const std::bad_alloc &) {
        return Error{ErrorKind::TooLarge, QStringLiteral("The picture is too large.")};
    }
    return coded;
}

} // namespace platform
