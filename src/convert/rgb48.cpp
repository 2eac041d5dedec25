/*
 * Rewrites each page of a TIFF as 16-bit RGB in a pending file that replaces the original only
 * after all pages succeed. writergb48 opens both files and walks the pages; rewritePage decodes
 * one page in bands through libtiff's RGBA interface, blends it over white, widens the samples and
 * writes them row by row. The first failing page ends the walk, and a stop request is carried
 * separately from a failure so that the caller can tell them apart.
 */
#include "convert/rgb48.h"

#include "platform/filenames.h"
#include "platform/publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace convert
{

using platform::ErrorKind;
using platform::Status;

namespace
{

// Rows decoded at a time: at a width of 10,000 pixels a band takes 64 × 10,000 × 4 bytes, about
// 2.5 MB.
constexpr uint32_t kBandRows = 64;

struct TiffCloser {
    void operator()(TIFF *tif) const
    {
        if (tif)
            TIFFClose(tif);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The string stays owned by the input handle; libtiff copies it when the tag is set, so nothing is
// freed here.
void copyStringTag(TIFF *in, TIFF *out, ttag_t tag)
{
    char *value = nullptr;
    if (TIFFGetField(in, tag, &value) == 1 && value)
        TIFFSetField(out, tag, value);
}

// Copies a tag only when the source page has it, so no defaults are invented. The variable
// argument lists must match each tag: two values for the page number, a count and a pointer for
// the XMP packet.
void copyTags(TIFF *in, TIFF *out)
{
    float resolution = 0;
    if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &resolution) == 1)
        TIFFSetField(out, TIFFTAG_XRESOLUTION, resolution);
    if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &resolution) == 1)
        TIFFSetField(out, TIFFTAG_YRESOLUTION, resolution);
    uint16_t unit = 0;
    if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit) == 1)
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
    for (ttag_t tag :
         {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
          TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT, TIFFTAG_PAGENAME})
        copyStringTag(in, out, tag);
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &page, &pages) == 1)
        TIFFSetField(out, TIFFTAG_PAGENUMBER, page, pages);
    uint32_t subfile = 0;
    if (TIFFGetField(in, TIFFTAG_SUBFILETYPE, &subfile) == 1)
        TIFFSetField(out, TIFFTAG_SUBFILETYPE, subfile);
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(in, TIFFTAG_XMLPACKET, &count, &data) == 1 && data)
        TIFFSetField(out, TIFFTAG_XMLPACKET, count, data);
}

uint16_t keptCompression(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        return compression;
    default: // CCITT and JPEG cannot hold 16-bit colour samples
        return COMPRESSION_LZW;
    }
}

// Multiplying by 257 repeats the byte in both halves, so the full range is reached: 0 stays 0, 128
// becomes 32896 and 255 becomes 65535. The value must not exceed 255.
uint16_t wide(uint32_t value)
{
    return uint16_t(value * 257);
}

bool rewritePage(TIFF *in, TIFF *out, const std::atomic<bool> *stop, QString *why, bool *stopped)
{
    uint32_t width = 0, height = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // Zero sizes would leave nothing to decode, and the width cap bounds the buffers allocated
    // below.
    if (width == 0 || height == 0 || width > (1u << 24)) {
        *why = QStringLiteral("a page has no usable size");
        return false;
    }
    char message[1024] = {};
    TIFFRGBAImage image{};
    // The 0 asks libtiff to carry on past decoding errors where it can instead of stopping at the
    // first.
    if (!TIFFRGBAImageOK(in, message) || !TIFFRGBAImageBegin(&image, in, 0, message)) {
        *why = QString::fromLocal8Bit(message);
        return false;
    }
    // Must follow TIFFRGBAImageBegin, which sets a bottom-left origin; without this the rows would
    // arrive bottom up.
    image.req_orientation = ORIENTATION_TOPLEFT;

    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, keptCompression(compression));
    // libtiff works the strip size out from the width, sample layout and compression, so those
    // tags have to be set first.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
    copyTags(in, out);

    // The band holds one packed 32-bit RGBA value per pixel, the row three separate 16-bit samples
    // per pixel.
    std::vector<uint32_t> band(size_t(width) * kBandRows);
    std::vector<uint16_t> row(size_t(width) * 3);
    bool ok = true;
    for (uint32_t top = 0; ok && top < height; top += kBandRows) {
        if (stop && *stop) {
            *stopped = true;
            ok = false;
            break;
        }
        // The last band may be shorter: a height of 150 is read as 64, 64 and 22 rows.
        const uint32_t rows = std::min(kBandRows, height - top);
        image.row_offset = int(top);
        if (!TIFFRGBAImageGet(&image, band.data(), width, rows)) {
            *why = QStringLiteral("a page cannot be decoded");
            ok = false;
            break;
        }
        for (uint32_t r = 0; ok && r < rows; ++r) {
            const uint32_t *pixels = band.data() + size_t(r) * width;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = pixels[x], a = TIFFGetA(p);
                // RGBA values come premultiplied; the rest is white.
                const uint32_t white = 255 - a;
                // Adding the uncovered share of white finishes the blend: half-transparent black
                // with alpha 128 gives 0 + 127, stored as 32639. The cap at 255 keeps the widened
                // value within 16 bits.
                row[size_t(x) * 3] = wide(std::min<uint32_t>(TIFFGetR(p) + white, 255));
                row[size_t(x) * 3 + 1] = wide(std::min<uint32_t>(TIFFGetG(p) + white, 255));
                row[size_t(x) * 3 + 2] = wide(std::min<uint32_t>(TIFFGetB(p) + white, 255));
            }
            // Rows go out in ascending order, which compressed strips need.
            if (TIFFWriteScanline(out, row.data(), top + r, 0) < 0) {
                *why = QStringLiteral("the new file cannot be written");
                ok = false;
            }
        }
    }
    // Reached from every exit of the loop, which is why failures break out instead of returning:
    // the decoder's own buffers are released here.
    TIFFRGBAImageEnd(&image);
    // Writing the directory closes this page and lets the next call start a new one in the same
    // file.
    return ok && TIFFWriteDirectory(out);
}

} // namespace

Status writergb48(const QString &path, const std::atomic<bool> *stop)
{
    if (!platform::isRegularFile(path))
        return {};
    platform::PendingFile rewritten(path);
    if (!rewritten.create())
        return Status::failure(ErrorKind::WriteFailed, "No new file can be written beside " + path);
    const QString work = rewritten.temporaryPath();
    QString why;
    bool ok = true;
    bool stopped = false;
    {
        // The handles live in this inner block so that both files are closed, and the output
        // flushed, before the new file is published.
        TiffHandle in(TIFFOpen(platform::nativePath(path).constData(), "rm"));
        if (!in)
            return Status::failure(ErrorKind::Damaged, path + " cannot be read as a TIFF");
        // BigTIFF only when the 16-bit pages could pass the classic limit.
        const bool big = platform::fileSize(path) > (512LL << 20);
        // Mode "w8" makes a BigTIFF with 64-bit offsets; sources of up to 536,870,912 bytes get
        // the classic form with 32-bit offsets.
        TiffHandle out(TIFFOpen(platform::nativePath(work).constData(), big ? "w8" : "w"));
        if (!out)
            return Status::failure(ErrorKind::WriteFailed, "No new file can be written beside " + path);
        // TIFFOpen has already loaded the first page, so the work comes before the first advance;
        // TIFFReadDirectory returns 0 after the last page.
        do {
            ok = rewritePage(in.get(), out.get(), stop, &why, &stopped);
        } while (ok && TIFFReadDirectory(in.get()));
    }
    if (!ok) {
        rewritten.discard();
        // Tested before the damage report, since a stop also clears ok but sets no reason text.
        if (stopped)
            return Status::failure(ErrorKind::Stopped, path + " was not made 48-bit: the run was stopped");
        return Status::failure(ErrorKind::Damaged, path + " could not be made 48-bit: " + why);
    }
    if (!rewritten.publish())
        return Status::failure(ErrorKind::WriteFailed, path + " could not be replaced by its 48-bit form");
    return {};
}

} // namespace convert
