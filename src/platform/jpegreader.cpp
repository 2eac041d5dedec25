#include "platform/jpegreader.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"
#include "platform/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

namespace
{

// The largest picture handed back, whatever the limit.
constexpr qint64 maxPictureBytes = 20000LL * 20000 * 4;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated = false; // the data ended before the picture did
};

void onError(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    // libjpeg fills a picture whose data ends early with grey and only warns.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager *>(cinfo->err)->truncated = true;
}

quint32 read32(const uchar *p, bool big)
{
    return big ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
               : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
}

quint16 read16(const uchar *p, bool big)
{
    return big ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
}

} // namespace

ExifFacts parseExif(const QByteArray &block)
{
    ExifFacts facts;
    const auto *data = reinterpret_cast<const uchar *>(block.constData());
    const quint64 size = quint64(block.size());
    if (size < 8)
        return facts;
    bool big;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (data[0] == 'I' && data[1] == 'I')
        big = false;
    else
        return facts;
    const quint64 ifd = read32(data + 4, big);
    if (ifd + 2 > size)
        return facts;
    const quint64 count = read16(data + ifd, big);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 entry = ifd + 2 + i * 12;
        if (entry + 12 > size)
            break;
        const quint16 tag = read16(data + entry, big);
        const quint16 type = read16(data + entry + 2, big);
        const quint64 n = read32(data + entry + 4, big);
        const uchar *value = data + entry + 8;
        if (tag == 0x011A && type == 5 && n >= 1) { // XResolution, RATIONAL
            const quint64 at = read32(value, big);
            if (at + 8 <= size) {
                const quint32 num = read32(data + at, big), den = read32(data + at + 4, big);
                if (den != 0)
                    facts.xResolution = double(num) / double(den);
            }
        } else if (tag == 0x0128 && type == 3 && n >= 1) { // ResolutionUnit, SHORT
            facts.resolutionUnit = read16(value, big);
        } else if (tag == 0x8298 && type == 2 && n >= 1) { // Copyright, ASCII
            const uchar *text = value;
            if (n > 4) {
                const quint64 at = read32(value, big);
                if (at > size || n > size - at)
                    continue;
                text = data + at;
            }
            // Several texts may follow each other, each ended by a zero: the
            // photographer's is the first.
            const QByteArray raw(reinterpret_cast<const char *>(text), qsizetype(n));
            facts.copyright =
                QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0')));
        }
    }
    return facts;
}

namespace
{

// Everything a decode touches lives here, outside the frame that libjpeg's
// error handler jumps back to, so nothing is left half-built by a jump.
struct Decode {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    JpegPicture picture;
    QImage image;
    std::optional<AreaDownsampler> downsampler;
    std::vector<JSAMPLE> row;
    std::vector<QRgb> rgbRow;
    int maxSide = 0;
    bool headerOnly = false; // stop once the header and its facts are read
    QSize declared;
    ErrorKind kind = ErrorKind::Damaged;
    QString failure; // set by our own checks
};

void readMarkers(Decode &d)
{
    jpeg_decompress_struct &cinfo = d.cinfo;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        const QByteArray data(reinterpret_cast<const char *>(marker->data), qsizetype(marker->data_length));
        if (marker->marker == JPEG_APP0 + 1 && data.startsWith(QByteArray("Exif\0\0", 6))) {
            const ExifFacts exif = parseExif(data.mid(6));
            d.picture.copyright = exif.copyright;
            if (exif.xResolution > 0)
                d.picture.dpi = exif.resolutionUnit == 3 ? exif.xResolution * 2.54 : exif.xResolution;
            break;
        }
    }
    // The JFIF density counts only when EXIF says nothing; "no unit" gives an
    // aspect ratio, not a resolution.
    if (d.picture.dpi <= 0 && cinfo.saw_JFIF_marker && cinfo.X_density > 0) {
        if (cinfo.density_unit == 1)
            d.picture.dpi = cinfo.X_density;
        else if (cinfo.density_unit == 2)
            d.picture.dpi = cinfo.X_density * 2.54;
    }
}

// Up to the start of decompression: the header, the facts and the scale.
bool prepare(Decode &d)
{
    jpeg_decompress_struct &cinfo = d.cinfo;
    jpeg_read_header(&cinfo, TRUE);
    readMarkers(d);
    d.declared = QSize(int(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX)),
                       int(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX)));
    if (d.headerOnly)
        return true;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const QSize declared(int(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX)),
                         int(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX)));
    const QSize target = fitWithin(declared, d.maxSide);
    if (qint64(target.width()) * target.height() * 4 > maxPictureBytes) {
        d.kind = ErrorKind::TooLarge;
        d.failure = QStringLiteral("The picture is too large to be read");
        return false;
    }
    // Decode at the smallest scale that still covers the target, then shrink
    // the rest of the way.
    for (unsigned denom : {8u, 4u, 2u}) {
        if (qint64(declared.width()) / denom >= target.width() &&
            qint64(declared.height()) / denom >= target.height()) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&cinfo);
    const QSize decoded(int(cinfo.output_width), int(cinfo.output_height));
    const bool direct = decoded == target;
    d.image = newPicture(target, grey && direct ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (d.image.isNull()) {
        d.kind = ErrorKind::TooLarge;
        d.failure = QStringLiteral("Not enough memory to read the picture");
        return false;
    }
    if (!direct)
        d.downsampler.emplace(decoded, d.image);
    d.row.resize(size_t(decoded.width()) * size_t(cinfo.output_components));
    d.rgbRow.resize(size_t(decoded.width()));
    return true;
}

void readRows(Decode &d)
{
    jpeg_decompress_struct &cinfo = d.cinfo;
    const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    // Adobe's CMYK files store their inks inverted (255: no ink).
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    const int width = int(cinfo.output_width);
    const int components = cinfo.output_components;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {d.row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (grey && !d.downsampler) {
            std::memcpy(d.image.scanLine(y), d.row.data(), size_t(width));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const JSAMPLE *p = d.row.data() + size_t(x) * size_t(components);
            if (grey) {
                d.rgbRow[size_t(x)] = qRgb(p[0], p[0], p[0]);
            } else if (cmyk) {
                int c = p[0], m = p[1], yl = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yl = 255 - yl;
                    k = 255 - k;
                }
                d.rgbRow[size_t(x)] = qRgb(c * k / 255, m * k / 255, yl * k / 255);
            } else {
                d.rgbRow[size_t(x)] = qRgb(p[0], p[1], p[2]);
            }
        }
        if (d.downsampler)
            d.downsampler->pushRow(d.rgbRow.data());
        else
            std::memcpy(d.image.scanLine(y), d.rgbRow.data(), size_t(width) * 4);
    }
    jpeg_finish_decompress(&cinfo);
}

// The one frame libjpeg's errors jump back to; it keeps no state of its own.
bool decode(Decode &d, std::FILE *file)
{
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = onError;
    d.errors.pub.emit_message = onMessage;
    if (setjmp(d.errors.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = maxJpegWorkingBytes;
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_stdio_src(&d.cinfo, file);
    if (!prepare(d)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    if (d.headerOnly) {
        jpeg_destroy_decompress(&d.cinfo);
        return true;
    }
    readRows(d);
    jpeg_destroy_decompress(&d.cinfo);
    if (d.errors.truncated) {
        d.failure = QStringLiteral("The picture's data ends before the picture does");
        return false;
    }
    return true;
}

// Opens and decodes the file as far as `d` asks; the failure in the user's
// words when it cannot.
Status decodeFile(const QString &path, Decode &d)
{
    if (!isRegularFile(path))
        return Error{ErrorKind::NotFound, QStringLiteral("The file does not exist")};
    std::FILE *file = std::fopen(nativePath(path).constData(), "rb");
    if (!file)
        return Error{ErrorKind::NotFound, QStringLiteral("The file cannot be opened")};
    const bool ok = decode(d, file);
    std::fclose(file);
    if (ok)
        return {};
    if (d.failure.isEmpty())
        return Error{ErrorKind::Damaged, QStringLiteral("The picture cannot be decoded (%1)")
                                             .arg(QString::fromLocal8Bit(d.errors.message))};
    return Error{d.kind, d.failure};
}

} // namespace

Result<JpegPicture> readJpeg(const QString &path, int maxSide)
{
    auto d = std::make_unique<Decode>();
    d->maxSide = maxSide;
    const Status decoded = decodeFile(path, *d);
    if (!decoded)
        return decoded.error();
    d->picture.image = std::move(d->image);
    return std::move(d->picture);
}

Result<JpegFacts> readJpegFacts(const QString &path)
{
    auto d = std::make_unique<Decode>();
    d->headerOnly = true;
    const Status read = decodeFile(path, *d);
    if (!read)
        return read.error();
    if (d->declared.isEmpty())
        return Error{ErrorKind::Damaged, QStringLiteral("The picture states no size")};
    return JpegFacts{d->declared, d->picture.dpi};
}

} // namespace platform
