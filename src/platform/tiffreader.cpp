#include "platform/tiffreader.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"
#include "platform/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

// No single buffer of a page read may grow past this; a hostile file that
// declares giant strips or tiles fails instead of taking the machine's memory.
constexpr tmsize_t maxBufferBytes = 256LL * 1024 * 1024;
// Strips up to this size are decoded whole; larger ones a row at a time.
constexpr tmsize_t wholeStripBytes = 32LL * 1024 * 1024;

// One open TIFF file whose library errors are collected instead of printed.
// Its bytes are read in pieces (documentReadPiece): libtiff reads a strip
// with one read, which on a slow share comes back only when the whole strip
// has come, and a reader is seen at work only as its reads return.
class TiffFile
{
public:
    explicit TiffFile(const QString &path)
    {
        // Only a regular file is opened, and the open never waits: a pipe
        // would hold the reader until something wrote to it.
        const Result<int> opened = openDocumentFile(path, path);
        if (!opened)
            return;
        m_fd = opened.value();
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::onWarning, this);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxBufferBytes);
        // "m": no memory mapping, so a page read streams through bounded buffers
        // instead of mapping the whole file. The handle closes the descriptor.
        m_tif = TIFFClientOpenExt(nativePath(path).constData(), "rm", this, &TiffFile::readBytes,
                                  &TiffFile::writeBytes, &TiffFile::seekTo, &TiffFile::closeFile,
                                  &TiffFile::fileSize, &TiffFile::mapFile, &TiffFile::unmapFile, options);
        TIFFOpenOptionsFree(options);
        if (!m_tif)
            closeFile(this);
    }
    ~TiffFile()
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    TIFF *handle() const { return m_tif; }
    QString lastError() const { return m_error; }
    // The error (errno) the first read of the file that failed met; 0 when none did.
    int readError() const { return m_readError; }

private:
    static int onError(TIFF *, void *self, const char *, const char *format, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<TiffFile *>(self)->m_error = QString::fromLocal8Bit(text);
        return 1;
    }
    static int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    static tmsize_t readBytes(thandle_t self, void *buffer, tmsize_t size)
    {
        TiffFile &file = *static_cast<TiffFile *>(self);
        const qint64 got =
            readDocumentPieces(file.m_fd, static_cast<char *>(buffer), qint64(size), qint64(file.m_at));
        if (got < 0) {
            if (file.m_readError == 0)
                file.m_readError = errno;
            return -1;
        }
        file.m_at += toff_t(got);
        return tmsize_t(got);
    }
    static tmsize_t writeBytes(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t seekTo(thandle_t self, toff_t offset, int whence)
    {
        TiffFile &file = *static_cast<TiffFile *>(self);
        const toff_t base = whence == SEEK_CUR ? file.m_at : whence == SEEK_END ? fileSize(self) : 0;
        file.m_at = base + offset;
        return file.m_at;
    }
    static int closeFile(thandle_t self)
    {
        TiffFile &file = *static_cast<TiffFile *>(self);
        const int closed = file.m_fd >= 0 ? ::close(file.m_fd) : 0;
        file.m_fd = -1;
        return closed;
    }
    static toff_t fileSize(thandle_t self)
    {
        struct stat info {
        };
        return ::fstat(static_cast<TiffFile *>(self)->m_fd, &info) == 0 ? toff_t(info.st_size) : 0;
    }
    static int mapFile(thandle_t, void **, toff_t *) { return 0; }
    static void unmapFile(thandle_t, void *, toff_t) {}

    TIFF *m_tif = nullptr;
    QString m_error;
    int m_fd = -1;
    toff_t m_at = 0; // where the next read begins
    int m_readError = 0;
};

QString failure(const TiffFile &file, const QString &fallback)
{
    return file.lastError().isEmpty() ? fallback : fallback + " (" + file.lastError() + ")";
}

QString openError(const QString &path)
{
    const PathFacts file = pathFacts(path);
    if (!file.exists)
        return QStringLiteral("The file does not exist");
    if (file.isFile && file.size == 0)
        return QStringLiteral("The file is empty");
    return QStringLiteral("The file is not a readable TIFF image");
}

// A TIFF header whose first image lies nowhere: a TIFF of no images, which
// libtiff does not open at all.
bool headerWithoutImages(const QString &path)
{
    const Result<int> opened = openDocumentFile(path, path);
    if (!opened)
        return false;
    unsigned char header[16] = {};
    const ssize_t read = ::pread(opened.value(), header, sizeof header, 0);
    ::close(opened.value());
    const auto zero = [&](int from, int to) {
        return std::all_of(header + from, header + to, [](unsigned char byte) { return byte == 0; });
    };
    const bool little = header[0] == 'I' && header[1] == 'I', big = header[0] == 'M' && header[1] == 'M';
    if (!little && !big)
        return false;
    const int version = little ? header[2] | header[3] << 8 : header[2] << 8 | header[3];
    if (version == 42)
        return read >= 8 && zero(4, 8);
    return version == 43 && read >= 16 && zero(8, 16);
}

QString stringTag(TIFF *tif, ttag_t tag)
{
    char *value = nullptr;
    if (TIFFGetField(tif, tag, &value) != 1 || !value)
        return {};
    return QString::fromUtf8(value);
}

// What one page holds and how it is stored.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    int colourSamples = 1;
    int alphaSample = -1; // index of the alpha sample, -1 without one
    bool associatedAlpha = false;
    bool tiled = false;
    uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    const uint16_t *palette[3] = {nullptr, nullptr, nullptr};
    bool palette16 = true;
};

Layout readLayout(TIFF *tif)
{
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkSet);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 1)
        l.photometric = l.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
        // The JPEG codec turns YCbCr into RGB itself when asked to.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    l.tiled = TIFFIsTiled(tif);
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
        l.rowsPerStrip = std::clamp<uint32_t>(l.rowsPerStrip, 1, std::max<uint32_t>(l.height, 1));
    }
    switch (l.photometric) {
    case PHOTOMETRIC_RGB:
        l.colourSamples = 3;
        break;
    case PHOTOMETRIC_SEPARATED:
        l.colourSamples = 4;
        break;
    default:
        l.colourSamples = 1;
    }
    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1 && extraCount > 0 &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA) &&
        l.samplesPerPixel > l.colourSamples) {
        l.alphaSample = l.colourSamples;
        l.associatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1) {
            l.palette[0] = r;
            l.palette[1] = g;
            l.palette[2] = b;
            // Some writers store 8-bit colour values in the 16-bit map.
            const size_t entries = size_t(1) << l.bitsPerSample;
            l.palette16 = false;
            for (size_t i = 0; i < entries && !l.palette16; ++i)
                l.palette16 = r[i] >= 256 || g[i] >= 256 || b[i] >= 256;
        }
    }
    return l;
}

// Whether the page is one of the common kinds that the row converter below
// reads itself; every other kind goes through libtiff's RGBA reader.
bool isPlainLayout(const Layout &l)
{
    if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID)
        return false;
    const int bits = l.bitsPerSample;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    case PHOTOMETRIC_PALETTE:
        return (bits == 1 || bits == 2 || bits == 4 || bits == 8) && l.palette[0];
    case PHOTOMETRIC_RGB:
        return (bits == 8 || bits == 16) && l.samplesPerPixel >= 3;
    case PHOTOMETRIC_SEPARATED:
        return (bits == 8 || bits == 16) && l.inkSet == INKSET_CMYK && l.samplesPerPixel >= 4;
    default:
        return false;
    }
}

// One row of raw samples: one pointer per plane (a single one when the samples
// of a pixel lie together).
using RowSink = std::function<void(const uint8_t *const *planes)>;

// The planes a read holds: with separate planes only those of the colour and
// alpha samples, however many further samples the page declares.
int planesRead(const Layout &l)
{
    if (l.planar != PLANARCONFIG_SEPARATE)
        return 1;
    return l.alphaSample >= 0 ? l.alphaSample + 1 : l.colourSamples;
}

// Whether two strips (or tiles) of the page start at the same place in the
// file. A few kilobytes of coded data named by a million strips decode a
// million times over, which keeps the reader busy for as long as it is let;
// no writer we know of shares the data of its strips, so the page is refused
// before any of it is decoded.
bool sharesStripData(TIFF *tif)
{
    const uint32_t count = TIFFNumberOfStrips(tif);
    std::vector<uint64_t> offsets;
    offsets.reserve(count);
    for (uint32_t strile = 0; strile < count; ++strile) {
        // An empty strip holds no data to share.
        if (TIFFGetStrileByteCount(tif, strile) > 0)
            offsets.push_back(TIFFGetStrileOffset(tif, strile));
    }
    std::sort(offsets.begin(), offsets.end());
    return std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end();
}

bool checkedBuffer(std::vector<uint8_t> &buffer, tmsize_t bytes)
{
    if (bytes <= 0 || bytes > maxBufferBytes)
        return false;
    buffer.assign(size_t(bytes), 0);
    return true;
}

bool readStripRows(const TiffFile &file, const QString &path, int index, const Layout &l, const RowSink &sink)
{
    TIFF *tif = file.handle();
    const int planes = planesRead(l);
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    const tmsize_t stripBytes = TIFFStripSize(tif);
    if (rowBytes <= 0 || stripBytes <= 0)
        return false;
    auto buffers = std::vector<std::vector<uint8_t>>(size_t(planes));
    auto row = std::vector<const uint8_t *>(size_t(planes));

    if (stripBytes > wholeStripBytes) {
        // A giant strip is decoded a row at a time. A codec cannot go back
        // within a strip, so each further plane goes forward through a handle
        // of its own.
        std::vector<std::unique_ptr<TiffFile>> planeFiles;
        std::vector<TIFF *> handles{tif};
        for (int p = 1; p < planes; ++p) {
            planeFiles.push_back(std::make_unique<TiffFile>(path));
            TIFF *plane = planeFiles.back()->handle();
            if (!plane || !TIFFSetDirectory(plane, tdir_t(index)))
                return false;
            handles.push_back(plane);
        }
        for (auto &buffer : buffers)
            if (!checkedBuffer(buffer, rowBytes))
                return false;
        for (uint32_t y = 0; y < l.height; ++y) {
            for (int p = 0; p < planes; ++p) {
                if (TIFFReadScanline(handles[size_t(p)], buffers[size_t(p)].data(), y, uint16_t(p)) < 0)
                    return false;
                row[size_t(p)] = buffers[size_t(p)].data();
            }
            sink(row.data());
        }
        return true;
    }

    for (auto &buffer : buffers)
        if (!checkedBuffer(buffer, stripBytes))
            return false;
    const uint32_t stripsPerPlane = (l.height + l.rowsPerStrip - 1) / l.rowsPerStrip;
    for (uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
        for (int p = 0; p < planes; ++p) {
            const uint32_t index = uint32_t(p) * stripsPerPlane + strip;
            if (TIFFReadEncodedStrip(tif, index, buffers[size_t(p)].data(), stripBytes) < 0)
                return false;
        }
        const uint32_t first = strip * l.rowsPerStrip;
        const uint32_t rows = std::min(l.rowsPerStrip, l.height - first);
        for (uint32_t r = 0; r < rows; ++r) {
            for (int p = 0; p < planes; ++p)
                row[size_t(p)] = buffers[size_t(p)].data() + tmsize_t(r) * rowBytes;
            sink(row.data());
        }
    }
    return true;
}

bool readTileRows(TIFF *tif, const Layout &l, const RowSink &sink)
{
    const int planes = planesRead(l);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const tmsize_t tileRowBytes = TIFFTileRowSize(tif);
    if (l.tileWidth == 0 || l.tileHeight == 0 || tileBytes <= 0 || tileRowBytes <= 0)
        return false;
    const uint32_t across = (l.width + l.tileWidth - 1) / l.tileWidth;
    const tmsize_t bandRowBytes = tileRowBytes * tmsize_t(across);
    std::vector<uint8_t> tile;
    if (!checkedBuffer(tile, tileBytes))
        return false;
    auto bands = std::vector<std::vector<uint8_t>>(size_t(planes));
    for (auto &band : bands)
        if (!checkedBuffer(band, bandRowBytes * tmsize_t(l.tileHeight)))
            return false;
    auto row = std::vector<const uint8_t *>(size_t(planes));

    for (uint32_t top = 0; top < l.height; top += l.tileHeight) {
        for (int p = 0; p < planes; ++p) {
            for (uint32_t t = 0; t < across; ++t) {
                if (TIFFReadTile(tif, tile.data(), t * l.tileWidth, top, 0, uint16_t(p)) < 0)
                    return false;
                for (uint32_t r = 0; r < l.tileHeight; ++r)
                    std::memcpy(bands[size_t(p)].data() + tmsize_t(r) * bandRowBytes +
                                    tmsize_t(t) * tileRowBytes,
                                tile.data() + tmsize_t(r) * tileRowBytes, size_t(tileRowBytes));
            }
        }
        const uint32_t rows = std::min(l.tileHeight, l.height - top);
        for (uint32_t r = 0; r < rows; ++r) {
            for (int p = 0; p < planes; ++p)
                row[size_t(p)] = bands[size_t(p)].data() + tmsize_t(r) * bandRowBytes;
            sink(row.data());
        }
    }
    return true;
}

// Turns rows of raw samples of a plain layout into opaque pixels on white.
class RowConverter
{
public:
    explicit RowConverter(const Layout &l) : m_l(l), m_pixels(l.width) {}

    const QRgb *convert(const uint8_t *const *planes)
    {
        for (uint32_t x = 0; x < m_l.width; ++x) {
            int r, g, b;
            switch (m_l.photometric) {
            case PHOTOMETRIC_PALETTE: {
                const unsigned index = raw(planes, x, 0);
                r = paletteEntry(0, index);
                g = paletteEntry(1, index);
                b = paletteEntry(2, index);
                break;
            }
            case PHOTOMETRIC_RGB:
                r = value(planes, x, 0);
                g = value(planes, x, 1);
                b = value(planes, x, 2);
                break;
            case PHOTOMETRIC_SEPARATED: {
                const int k = 255 - value(planes, x, 3);
                r = (255 - value(planes, x, 0)) * k / 255;
                g = (255 - value(planes, x, 1)) * k / 255;
                b = (255 - value(planes, x, 2)) * k / 255;
                break;
            }
            default: {
                int grey = value(planes, x, 0);
                if (m_l.photometric == PHOTOMETRIC_MINISWHITE)
                    grey = 255 - grey;
                r = g = b = grey;
            }
            }
            if (m_l.alphaSample >= 0) {
                const int a = value(planes, x, m_l.alphaSample);
                if (m_l.associatedAlpha) {
                    r = std::min(255, r + 255 - a);
                    g = std::min(255, g + 255 - a);
                    b = std::min(255, b + 255 - a);
                } else {
                    r = (r * a + 255 * (255 - a)) / 255;
                    g = (g * a + 255 * (255 - a)) / 255;
                    b = (b * a + 255 * (255 - a)) / 255;
                }
            }
            m_pixels[x] = qRgb(r, g, b);
        }
        return m_pixels.data();
    }

private:
    // The raw value of sample s of pixel x.
    unsigned raw(const uint8_t *const *planes, uint32_t x, int s) const
    {
        const bool separate = m_l.planar == PLANARCONFIG_SEPARATE;
        const uint8_t *plane = planes[separate ? s : 0];
        const size_t index = separate ? x : size_t(x) * m_l.samplesPerPixel + size_t(s);
        switch (m_l.bitsPerSample) {
        case 8:
            return plane[index];
        case 16: {
            uint16_t v;
            std::memcpy(&v, plane + index * 2, 2);
            return v;
        }
        default: {
            const size_t bit = index * m_l.bitsPerSample;
            const unsigned shift = 8 - m_l.bitsPerSample - unsigned(bit & 7);
            return (plane[bit >> 3] >> shift) & ((1u << m_l.bitsPerSample) - 1);
        }
        }
    }
    // Sample s of pixel x scaled to 0..255.
    int value(const uint8_t *const *planes, uint32_t x, int s) const
    {
        const unsigned v = raw(planes, x, s);
        if (m_l.bitsPerSample == 8)
            return int(v);
        if (m_l.bitsPerSample == 16)
            return int(v >> 8);
        return int(v * 255 / ((1u << m_l.bitsPerSample) - 1));
    }
    int paletteEntry(int channel, unsigned index) const
    {
        const unsigned v = m_l.palette[channel][index];
        return int(m_l.palette16 ? v >> 8 : std::min(v, 255u));
    }

    const Layout &m_l;
    std::vector<QRgb> m_pixels;
};

// Shrinks a 1-bit page while its rows are read and keeps it 1-bit: each
// pixel of the smaller page takes the value that covers most of its cell.
// It counts set bits instead of turning every pixel into a colour first, so a
// page of a few billion pixels takes seconds and an eighth of a byte a pixel.
class BilevelShrinker
{
public:
    // `target` is Format_Mono, allocated at the smaller size.
    BilevelShrinker(const QSize &source, QImage &target)
        : m_source(source), m_target(target), m_column(size_t(source.width())),
          m_byteColumn((size_t(source.width()) + 7) / 8, -1), m_columnCount(size_t(target.width()), 0),
          m_set(size_t(target.width()), 0)
    {
        const qint64 sourceWidth = source.width(), targetWidth = target.width();
        for (qint64 x = 0; x < sourceWidth; ++x) {
            m_column[size_t(x)] = int(x * targetWidth / sourceWidth);
            ++m_columnCount[size_t(m_column[size_t(x)])];
        }
        // A whole byte of the row that falls in one cell is counted at once.
        for (size_t b = 0; b < m_byteColumn.size(); ++b) {
            const size_t first = b * 8, last = first + 7;
            if (last < m_column.size() && m_column[first] == m_column[last])
                m_byteColumn[b] = m_column[first];
        }
    }

    // Source rows in order, top first, as packed bits (first pixel in the
    // highest bit).
    void pushRow(const uint8_t *bits)
    {
        if (m_sourceRow == m_source.height())
            return;
        const int targetRow = int(qint64(m_sourceRow) * m_target.height() / m_source.height());
        if (targetRow != m_targetRow)
            flush();
        m_targetRow = targetRow;
        for (size_t b = 0; b < m_byteColumn.size(); ++b) {
            const uint8_t byte = bits[b];
            if (byte == 0)
                continue;
            if (m_byteColumn[b] >= 0) {
                m_set[size_t(m_byteColumn[b])] += std::popcount(unsigned(byte));
                continue;
            }
            for (int bit = 0; bit < 8; ++bit) {
                const size_t x = b * 8 + size_t(bit);
                if (x < m_column.size() && (byte & (0x80 >> bit)))
                    ++m_set[size_t(m_column[x])];
            }
        }
        ++m_rowsInSum;
        if (++m_sourceRow == m_source.height())
            flush();
    }

private:
    void flush()
    {
        if (m_rowsInSum == 0)
            return;
        uchar *out = m_target.scanLine(m_targetRow);
        std::memset(out, 0, size_t(m_target.bytesPerLine()));
        for (int x = 0; x < m_target.width(); ++x) {
            const quint64 area = quint64(m_columnCount[size_t(x)]) * quint64(m_rowsInSum);
            if (2 * m_set[size_t(x)] > area)
                out[x >> 3] |= uchar(0x80 >> (x & 7));
            m_set[size_t(x)] = 0;
        }
        m_rowsInSum = 0;
    }

    QSize m_source;
    QImage &m_target;
    std::vector<int> m_column;      // target column of each source column
    std::vector<int> m_byteColumn;  // the target column of a whole source byte, or -1
    std::vector<int> m_columnCount; // source columns that fall on each target column
    std::vector<quint64> m_set;     // set bits of each cell of the target row in progress
    int m_sourceRow = 0;
    int m_targetRow = 0;
    int m_rowsInSum = 0;
};

// Every other kind of page through libtiff's RGBA reader, a band at a time.
bool readThroughRgba(TIFF *tif, const Layout &l, AreaDownsampler &downsampler)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, message))
        return false;
    img.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t band = l.tiled ? l.tileHeight : l.rowsPerStrip;
    band = std::clamp<uint32_t>(band, 1, std::max<uint32_t>(1, uint32_t(maxBufferBytes / 4 / l.width)));
    std::vector<uint32_t> raster;
    std::vector<QRgb> pixels(l.width);
    bool ok = true;
    for (uint32_t top = 0; ok && top < l.height; top += band) {
        const uint32_t rows = std::min(band, l.height - top);
        raster.assign(size_t(l.width) * rows, 0xffffffffu);
        img.row_offset = int(top);
        img.col_offset = 0;
        ok = TIFFRGBAImageGet(&img, raster.data(), l.width, rows) == 1;
        for (uint32_t r = 0; ok && r < rows; ++r) {
            const uint32_t *src = raster.data() + size_t(r) * l.width;
            for (uint32_t x = 0; x < l.width; ++x) {
                const int a = int(TIFFGetA(src[x]));
                // The RGBA reader hands back premultiplied colour.
                pixels[x] = qRgb(std::min(255, int(TIFFGetR(src[x])) + 255 - a),
                                 std::min(255, int(TIFFGetG(src[x])) + 255 - a),
                                 std::min(255, int(TIFFGetB(src[x])) + 255 - a));
            }
            downsampler.pushRow(pixels.data());
        }
    }
    TIFFRGBAImageEnd(&img);
    return ok;
}

bool selectPage(const TiffFile &file, int index, QString *error)
{
    if (!file.handle()) {
        *error = failure(file, QStringLiteral("The file is not a readable TIFF image"));
        return false;
    }
    if (index < 0 || !TIFFSetDirectory(file.handle(), tdir_t(index))) {
        *error = QStringLiteral("The file has no page %1").arg(index + 1);
        return false;
    }
    return true;
}

} // namespace

TiffProbe probeTiff(const QString &path)
{
    TiffProbe probe;
    TiffFile file(path);
    TIFF *tif = file.handle();
    if (!tif) {
        probe.readError = file.readError();
        probe.noImages = probe.readError == 0 && headerWithoutImages(path);
        probe.error =
            probe.noImages ? QStringLiteral("The file holds no image") : failure(file, openError(path));
        return probe;
    }
    probe.tiled = TIFFIsTiled(tif);
    probe.documentName = stringTag(tif, TIFFTAG_DOCUMENTNAME);
    probe.imageDescription = stringTag(tif, TIFFTAG_IMAGEDESCRIPTION);
    probe.pageCount = int(TIFFNumberOfDirectories(tif));
    // Each directory is read after the one before: choosing each by its
    // number walks the chain from the first, and a file of many thousand
    // pages would take as many times longer to probe.
    bool readable = probe.pageCount > 0 && TIFFSetDirectory(tif, 0);
    for (int index = 0; index < probe.pageCount; ++index) {
        uint32_t width = 0;
        uint32_t height = 0;
        if (readable) {
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
            readable = index + 1 < probe.pageCount && TIFFReadDirectory(tif);
        }
        probe.pageSizes.append(
            QSize(int(std::min<uint32_t>(width, INT32_MAX)), int(std::min<uint32_t>(height, INT32_MAX))));
    }
    probe.readError = file.readError();
    probe.ok = probe.pageCount > 0;
    probe.noImages = !probe.ok;
    if (!probe.ok)
        probe.error = failure(file, QStringLiteral("The file holds no image"));
    return probe;
}

TiffPage readTiffPage(const QString &path, int index, int maxSide, bool keepBilevel)
{
    TiffPage page;
    TiffFile file(path);
    if (!file.handle()) {
        page.missing = !pathExists(path);
        page.error = failure(file, openError(path));
        return page;
    }
    // The copyright belongs to the file: its first image states it for every
    // page. The file opens on that image, so it is read before the page is chosen.
    page.copyright = stringTag(file.handle(), TIFFTAG_COPYRIGHT);
    if (!selectPage(file, index, &page.error))
        return page;
    TIFF *tif = file.handle();
    const Layout layout = readLayout(tif);
    page.width = int(std::min<uint32_t>(layout.width, INT32_MAX));
    page.height = int(std::min<uint32_t>(layout.height, INT32_MAX));
    page.bitsPerSample = layout.bitsPerSample;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    page.resolutionUnit = unit;
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX) {
        page.error = QStringLiteral("The page has no size");
        return page;
    }
    if (sharesStripData(tif)) {
        page.error = QStringLiteral("The page is damaged: several of its strips point at the same data");
        return page;
    }
    const QSize source(int(layout.width), int(layout.height));
    const QSize target = fitWithin(source, maxSide);
    // A row of the page is held whole while it is read and shrunk, so a
    // declared width is bounded like every other buffer of the read.
    if (qint64(target.width()) * target.height() * 4 > maxTiffPictureBytes ||
        qint64(layout.width) * 4 > maxBufferBytes) {
        page.error = QStringLiteral("The page is too large to be read");
        return page;
    }
    const bool bilevel =
        keepBilevel && layout.bitsPerSample == 1 && layout.samplesPerPixel == 1 && isPlainLayout(layout) &&
        (layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK);
    if (bilevel) {
        QImage mono = newPicture(target, QImage::Format_Mono);
        if (mono.isNull()) {
            page.error = QStringLiteral("Not enough memory to read the page");
            return page;
        }
        // The stored bits go in as they are; the colour table says which
        // value is black.
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        mono.setColorTable(layout.photometric == PHOTOMETRIC_MINISWHITE ? QList<QRgb>{white, black}
                                                                        : QList<QRgb>{black, white});
        const size_t rowBytes = (size_t(layout.width) + 7) / 8;
        int y = 0;
        std::optional<BilevelShrinker> shrinker;
        if (target != source)
            shrinker.emplace(source, mono);
        const RowSink sink = [&](const uint8_t *const *planes) {
            if (shrinker)
                shrinker->pushRow(planes[0]);
            else if (y < mono.height())
                std::memcpy(mono.scanLine(y), planes[0], rowBytes);
            ++y;
        };
        const bool read =
            layout.tiled ? readTileRows(tif, layout, sink) : readStripRows(file, path, index, layout, sink);
        if (!read || y != source.height()) {
            page.error = failure(file, QStringLiteral("The page could not be decoded"));
            return page;
        }
        page.image = std::move(mono);
        return page;
    }
    QImage image = newPicture(target, QImage::Format_RGB32);
    if (image.isNull()) {
        page.error = QStringLiteral("Not enough memory to read the page");
        return page;
    }
    image.fill(Qt::white);
    AreaDownsampler downsampler(source, image);

    bool ok;
    if (isPlainLayout(layout)) {
        RowConverter converter(layout);
        const RowSink sink = [&](const uint8_t *const *planes) {
            downsampler.pushRow(converter.convert(planes));
        };
        ok = layout.tiled ? readTileRows(tif, layout, sink) : readStripRows(file, path, index, layout, sink);
    } else {
        ok = readThroughRgba(tif, layout, downsampler);
    }
    if (!ok || !downsampler.complete()) {
        page.error = failure(file, QStringLiteral("The page could not be decoded"));
        return page;
    }
    page.image = std::move(image);
    return page;
}

} // namespace platform
