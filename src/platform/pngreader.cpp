#include "platform/pngreader.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"
#include "platform/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

constexpr qint64 maxPictureBytes = 20000LL * 20000 * 4;

// The most bytes one byte of zlib data can give: deflate's longest match,
// 258 bytes, in two bits.
constexpr qint64 maxInflation = 1032;

// The bytes of compressed picture data the file behind `fd` holds: the sum
// of its IDAT chunks' lengths, as far as the file reaches (a length past
// its end counts what is there). Only the chunks' headers are read, a block
// at a time; the walk ends at IEND, at the file's end or at a length no
// chunk may have.
qint64 compressedBytes(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return 0;
    const qint64 fileSize = info.st_size;
    constexpr qint64 block = documentReadPiece;
    std::vector<uchar> window(static_cast<size_t>(block));
    qint64 windowAt = 0, windowSize = 0;
    qint64 total = 0;
    qint64 at = 8; // past the signature
    for (;;) {
        if (at < windowAt || at + 8 > windowAt + windowSize) {
            const ssize_t got = ::pread(fd, window.data(), size_t(block), off_t(at));
            if (got < 8)
                return total;
            windowAt = at;
            windowSize = got;
        }
        const uchar *head = window.data() + (at - windowAt);
        const qint64 length = qint64(head[0]) << 24 | qint64(head[1]) << 16 | qint64(head[2]) << 8 | head[3];
        if (length > 0x7fffffff)
            return total;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return total;
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            total += std::min(length, fileSize - (at + 8));
        at += 12 + length;
    }
}

// Everything a decode touches lives here, outside the frame that libpng's
// error handler jumps back to.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QImage image;
    std::optional<AreaDownsampler> downsampler;
    std::vector<png_byte> rows; // one row, or the whole picture when interlaced
    std::vector<QRgb> rgbRow;
    int fd = -1;
    int maxSide = 0;
    ErrorKind kind = ErrorKind::Damaged;
    QString failure;
    char message[256] = {};
};

void onError(png_structp png, png_const_charp text)
{
    auto *d = static_cast<Decode *>(png_get_error_ptr(png));
    std::snprintf(d->message, sizeof d->message, "%s", text);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

QRgb overWhite(const png_byte *p)
{
    const int a = p[3];
    auto mix = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
    return qRgb(mix(p[0]), mix(p[1]), mix(p[2]));
}

bool prepare(Decode &d, std::FILE *file)
{
    png_init_io(d.png, file);
    png_read_info(d.png, d.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // The picture is made before its rows arrive: a file whose compressed
    // data could not hold the rows its header declares even at zlib's
    // utmost is refused before any memory is taken for them. A file cut
    // later keeps what it has.
    const double declaredBytes = double(width) * height * depth * png_get_channels(d.png, d.info) / 8;
    if (double(compressedBytes(d.fd)) * maxInflation < declaredBytes) {
        d.kind = ErrorKind::Damaged;
        d.failure = QStringLiteral("The picture is damaged: almost all of its picture data is missing");
        return false;
    }
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    const QSize source(int(std::min<png_uint_32>(width, INT32_MAX)),
                       int(std::min<png_uint_32>(height, INT32_MAX)));
    const QSize target = fitWithin(source, d.maxSide);
    const qint64 rowBytes = qint64(source.width()) * 4;
    // An interlaced picture arrives in passes over the whole picture, so it is
    // held whole while it is read.
    const qint64 bufferBytes = passes > 1 ? rowBytes * source.height() : rowBytes;
    if (qint64(target.width()) * target.height() * 4 > maxPictureBytes || bufferBytes > maxPictureBytes) {
        d.kind = ErrorKind::TooLarge;
        d.failure = QStringLiteral("The picture is too large to be read");
        return false;
    }
    d.image = newPicture(target, QImage::Format_RGB32);
    if (d.image.isNull()) {
        d.kind = ErrorKind::TooLarge;
        d.failure = QStringLiteral("Not enough memory to read the picture");
        return false;
    }
    if (target != source)
        d.downsampler.emplace(source, d.image);
    d.rows.assign(size_t(bufferBytes), 0);
    d.rgbRow.resize(size_t(source.width()));
    return true;
}

void emitRow(Decode &d, int y, const png_byte *row)
{
    const int width = int(d.rgbRow.size());
    for (int x = 0; x < width; ++x)
        d.rgbRow[size_t(x)] = overWhite(row + size_t(x) * 4);
    if (d.downsampler)
        d.downsampler->pushRow(d.rgbRow.data());
    else
        std::memcpy(d.image.scanLine(y), d.rgbRow.data(), size_t(width) * 4);
}

void readRows(Decode &d)
{
    const int height = int(png_get_image_height(d.png, d.info));
    const size_t rowBytes = d.rgbRow.size() * 4;
    if (d.rows.size() > rowBytes) {
        std::vector<png_bytep> pointers(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            pointers[size_t(y)] = d.rows.data() + size_t(y) * rowBytes;
        png_read_image(d.png, pointers.data());
        for (int y = 0; y < height; ++y)
            emitRow(d, y, pointers[size_t(y)]);
    } else {
        for (int y = 0; y < height; ++y) {
            png_read_row(d.png, d.rows.data(), nullptr);
            emitRow(d, y, d.rows.data());
        }
    }
    png_read_end(d.png, nullptr);
}

bool decode(Decode &d, std::FILE *file)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    if (!prepare(d, file))
        return false;
    readRows(d);
    return true;
}

} // namespace

Result<QImage> readPng(const QString &path, int maxSide)
{
    using R = Result<QImage>;
    // Only a regular file is opened, and the open never waits on a pipe.
    const Result<int> opened = openDocumentFile(path, QStringLiteral("The file"));
    if (!opened)
        return opened.error();
    std::FILE *file = ::fdopen(opened.value(), "rb");
    if (!file) {
        ::close(opened.value());
        return R::failure(ErrorKind::NotFound, QStringLiteral("The file cannot be opened"));
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        return R::failure(ErrorKind::Damaged, QStringLiteral("The file is not a PNG picture"));
    }
    auto d = std::make_unique<Decode>();
    d->fd = opened.value();
    d->maxSide = maxSide;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d.get(), onError, onWarning);
    d->info = d->png ? png_create_info_struct(d->png) : nullptr;
    if (!d->info) {
        png_destroy_read_struct(&d->png, nullptr, nullptr);
        std::fclose(file);
        return R::failure(ErrorKind::TooLarge, QStringLiteral("Not enough memory to read the picture"));
    }
    png_set_sig_bytes(d->png, 8);
    const bool ok = decode(*d, file);
    png_destroy_read_struct(&d->png, &d->info, nullptr);
    std::fclose(file);
    if (!ok) {
        if (d->failure.isEmpty())
            return R::failure(
                ErrorKind::Damaged,
                QStringLiteral("The picture cannot be decoded (%1)").arg(QString::fromLocal8Bit(d->message)));
        return R::failure(d->kind, d->failure);
    }
    return std::move(d->image);
}

double readPngDpi(const QString &path)
{
    const Result<OpenedDocument> opened = openDocument(path, path);
    if (!opened)
        return 0;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{opened->fd};
    // The chunks before the picture data, read a piece at a time as they are
    // walked (platform/filenames.h): a few small chunks come first, as a rule.
    QByteArray bytes; // the file's bytes from `from` on
    qint64 from = 0;
    // Whether the window holds [at, at + size) now; the bytes before `at`
    // are dropped (chunks are walked forward only).
    const auto have = [&](qint64 at, qint64 size) {
        if (at >= from + bytes.size()) {
            bytes.clear();
            from = at;
        } else if (at > from) {
            bytes.remove(0, at - from);
            from = at;
        }
        while (bytes.size() < size) {
            if (from + bytes.size() >= opened->state.size)
                return false;
            const Result<QByteArray> more = readFileBytes(
                opened->fd, from + bytes.size(), std::max<qint64>(64 * 1024, size - bytes.size()), path);
            if (!more || more->isEmpty())
                return false;
            bytes += more.value();
        }
        return true;
    };
    const auto at = [&](qint64 offset) { return bytes.constData() + (offset - from); };
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (!have(0, 8) || QByteArrayView(at(0), 8) != QByteArrayView(signature, 8))
        return 0;
    const auto be32 = [](const char *b) {
        return quint32(uchar(b[0])) << 24 | quint32(uchar(b[1])) << 16 | quint32(uchar(b[2])) << 8 |
               quint32(uchar(b[3]));
    };
    // pHYs must come before the first IDAT; a damaged length ends the search.
    for (qint64 chunk = 8;;) {
        if (!have(chunk, 8))
            return 0;
        const quint32 length = be32(at(chunk));
        const QByteArrayView type(at(chunk + 4), 4);
        if (type == "IDAT" || type == "IEND" || length > quint32(INT32_MAX))
            return 0;
        if (type == "pHYs") {
            if (length != 9 || !have(chunk + 8, 9) || at(chunk + 8)[8] != 1)
                return 0;
            // A whole number of dots per metre seldom holds a whole number per
            // inch: 300 dpi is stored as 11811.
            return std::round(double(be32(at(chunk + 8))) * 0.0254);
        }
        chunk += 8 + qint64(length) + 4;
    }
}

} // namespace platform
