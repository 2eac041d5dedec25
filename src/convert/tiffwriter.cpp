#include "convert/tiffwriter.h"

#include "platform/filenames.h"
#include "platform/imageprobe.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace convert
{

namespace
{

// Library messages of one TIFF handle, kept instead of printed, with the
// system's error of a write that failed under them.
struct Messages {
    QString error;
    int systemError = 0;

    static int onError(TIFF *, void *self, const char *, const char *format, va_list args)
    {
        const int system = errno;
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        auto *messages = static_cast<Messages *>(self);
        messages->error = QString::fromLocal8Bit(text);
        messages->systemError = system;
        return 1;
    }
    static int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    // Before a step that writes: what follows is that step's.
    void clear()
    {
        error.clear();
        systemError = 0;
        errno = 0;
    }
    // Why the step failed, in the user's words: the system's reason when a
    // write of the file `path` failed ("the disk is full"; a file in the
    // temporary folder names that folder), else the library's own words.
    QString reason(const char *otherwise, const QString &path = {}) const
    {
        if (systemError != 0)
            return platform::writeReasonFor(path, systemError);
        return error.isEmpty() ? QString::fromLatin1(otherwise) : error;
    }
};

TIFFOpenOptions *openOptions(Messages &messages)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &Messages::onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &Messages::onWarning, &messages);
    return options;
}

// A TIFF kept in a byte array, for libtiff's client interface.
struct MemoryStream {
    QByteArray data;
    qint64 position = 0;

    static tmsize_t read(thandle_t h, void *buffer, tmsize_t size)
    {
        auto *s = static_cast<MemoryStream *>(h);
        const qint64 n = std::max<qint64>(0, std::min<qint64>(size, s->data.size() - s->position));
        if (n > 0)
            std::memcpy(buffer, s->data.constData() + s->position, size_t(n));
        s->position += n;
        return n;
    }
    static tmsize_t write(thandle_t h, void *buffer, tmsize_t size)
    {
        auto *s = static_cast<MemoryStream *>(h);
        if (s->position + size > s->data.size())
            s->data.resize(s->position + size);
        std::memcpy(s->data.data() + s->position, buffer, size_t(size));
        s->position += size;
        return size;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence)
    {
        auto *s = static_cast<MemoryStream *>(h);
        qint64 base = 0;
        if (whence == SEEK_CUR)
            base = s->position;
        else if (whence == SEEK_END)
            base = s->data.size();
        const qint64 target = base + qint64(offset);
        if (target < 0)
            return toff_t(-1);
        s->position = target;
        return toff_t(target);
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return toff_t(static_cast<MemoryStream *>(h)->data.size()); }
    static int map(thandle_t, void **, toff_t *) { return 0; }
    static void unmap(thandle_t, void *, toff_t) {}

    TIFF *open(const char *mode, Messages &messages)
    {
        TIFFOpenOptions *options = openOptions(messages);
        TIFF *tif =
            TIFFClientOpenExt("memory", mode, this, read, write, seek, close, size, map, unmap, options);
        TIFFOpenOptionsFree(options);
        return tif;
    }
};

void setText(TIFF *tif, ttag_t tag, const QString &value)
{
    if (!value.isEmpty())
        TIFFSetField(tif, tag, value.toUtf8().constData());
}

// The grey level below which a bilevel pixel is black.
constexpr uchar kBlackBelow = 128;

// One row of 1-bit pixels, 1 for black (PhotometricInterpretation 0).
void packBilevel(const uchar *grey, int width, std::vector<uchar> &row)
{
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x)
        if (grey[x] < kBlackBelow)
            row[size_t(x) >> 3] |= uchar(0x80 >> (x & 7));
}

// The grey level each value of a grey or two-colour picture becomes on the way
// through colour (opaque on white, then grey), worked out once per picture on
// a probe of its possible values. A page that arrives already grey or 1-bit is
// then written from its own rows: the same bits as through colour, without a
// colour copy of the page (32 bits a pixel) and two conversions of every band.
// Empty where the picture is not of such a kind.
std::vector<uchar> greyLevels(const QImage &picture)
{
    if (picture.hasAlphaChannel())
        return {};
    QImage probe;
    if (picture.format() == QImage::Format_Grayscale8) {
        probe = QImage(256, 1, QImage::Format_Grayscale8);
        for (int value = 0; value < 256; ++value)
            probe.scanLine(0)[value] = uchar(value);
    } else if ((picture.format() == QImage::Format_Mono || picture.format() == QImage::Format_MonoLSB) &&
               picture.colorCount() == 2) {
        probe = QImage(2, 1, picture.format());
        probe.setColorTable(picture.colorTable());
        probe.setPixel(0, 0, 0);
        probe.setPixel(1, 0, 1);
    } else {
        return {};
    }
    const QImage levels = platform::opaqueOnWhite(probe).convertToFormat(QImage::Format_Grayscale8);
    if (levels.isNull())
        return {};
    const uchar *row = levels.constScanLine(0);
    return std::vector<uchar>(row, row + probe.width());
}

// One row of a grey or two-colour picture as grey levels.
void greyRow(const QImage &picture, int y, const std::vector<uchar> &levels, std::vector<uchar> &row)
{
    const uchar *from = picture.constScanLine(y);
    const int width = picture.width();
    if (picture.format() == QImage::Format_Grayscale8) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = levels[from[x]];
    } else if (picture.format() == QImage::Format_Mono) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = levels[(from[x >> 3] >> (7 - (x & 7))) & 1];
    } else {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = levels[(from[x >> 3] >> (x & 7)) & 1];
    }
}

// The picture is converted a band of rows at a time, so a page never sits in
// memory twice over.
// The picture's rows become the page's rows from `firstRow` on.
bool writePixels(TIFF *tif, const QImage &source, TiffPageKind kind, int firstRow = 0)
{
    const int width = source.width();
    std::vector<uchar> packed(size_t(width + 7) / 8);
    const std::vector<uchar> levels =
        kind == TiffPageKind::Colour ? std::vector<uchar>() : greyLevels(source);
    // A 1-bit page written 1-bit, its bits set where the rule makes black:
    // its own rows, as they are or turned over, the bits past its width clear.
    if (kind == TiffPageKind::Bilevel && source.format() == QImage::Format_Mono && levels.size() == 2 &&
        (levels[0] < kBlackBelow) != (levels[1] < kBlackBelow)) {
        const uchar flip = levels[0] < kBlackBelow ? 0xff : 0x00;
        const uchar last = uchar(0xff << ((8 - width % 8) % 8));
        for (int y = 0; y < source.height(); ++y) {
            const uchar *bits = source.constScanLine(y);
            for (size_t i = 0; i < packed.size(); ++i)
                packed[i] = uchar(bits[i] ^ flip);
            if (!packed.empty())
                packed.back() &= last;
            if (TIFFWriteScanline(tif, packed.data(), uint32_t(firstRow + y), 0) < 0)
                return false;
        }
        return true;
    }
    if (!levels.empty()) {
        std::vector<uchar> grey(size_t(std::max(width, 1)));
        for (int y = 0; y < source.height(); ++y) {
            greyRow(source, y, levels, grey);
            uchar *row = grey.data();
            if (kind == TiffPageKind::Bilevel) {
                packBilevel(row, width, packed);
                row = packed.data();
            }
            if (TIFFWriteScanline(tif, row, uint32_t(firstRow + y), 0) < 0)
                return false;
        }
        return true;
    }
    // Each band is laid on white and converted on its own: every step works
    // pixel by pixel, so the rows are the same as from a whole colour copy,
    // which for a large 1-bit or grey page would be many times its size. An
    // opaque page's band is converted from where it lies, uncopied.
    constexpr int bandRows = 64;
    const QImage::Format format =
        kind == TiffPageKind::Colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    const bool opaque = !source.hasAlphaChannel();
    for (int top = 0; top < source.height(); top += bandRows) {
        const int rows = std::min(bandRows, source.height() - top);
        QImage rowsOf =
            opaque ? QImage(source.constScanLine(top), width, rows, source.bytesPerLine(), source.format())
                   : source.copy(0, top, width, rows);
        if (opaque)
            rowsOf.setColorTable(source.colorTable());
        const QImage band = platform::opaqueOnWhite(rowsOf).convertToFormat(format);
        for (int y = 0; y < rows; ++y) {
            uchar *row = const_cast<uchar *>(band.constScanLine(y));
            if (kind == TiffPageKind::Bilevel) {
                packBilevel(row, width, packed);
                row = packed.data();
            }
            if (TIFFWriteScanline(tif, row, uint32_t(firstRow + top + y), 0) < 0)
                return false;
        }
    }
    return true;
}

} // namespace

QImage blackAndWhite(const QImage &picture)
{
    QImage grey = platform::opaqueOnWhite(picture).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = row[x] < kBlackBelow ? 0 : 255;
    }
    return grey.convertToFormat(QImage::Format_RGB32);
}

TiffPageKind tiffPageKind(int compressionCode)
{
    const TiffCompression *row = tiffCompression(compressionCode);
    return row ? row->kind : TiffPageKind::Colour;
}

int tiffFileCompression(int compressionCode)
{
    const TiffCompression *row = tiffCompression(compressionCode);
    return row ? row->fileCode : COMPRESSION_NONE;
}

QString tiffDateTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

namespace
{

// A page's size, kind, compression, strips and descriptive tags.
void setPageFields(TIFF *tif, QSize size, int code, const TiffPageOptions &options)
{
    const TiffPageKind kind = tiffPageKind(code);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, tiffFileCompression(code));
    switch (kind) {
    case TiffPageKind::Bilevel:
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        break;
    case TiffPageKind::Grey:
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        break;
    case TiffPageKind::Colour:
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        break;
    }
    if (code == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(options.jpegQuality, 1, 100));
    } else {
        // Strips of about 256 KB: the library's default of 8 KB makes a strip
        // of a row or two at 300 dpi, and LZW starts its table afresh per strip.
        const tmsize_t rowBytes = std::max<tmsize_t>(1, TIFFScanlineSize(tif));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     TIFFDefaultStripSize(tif, uint32_t(std::max<tmsize_t>(1, (256 << 10) / rowBytes))));
    }
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.resolution));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.resolution));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    setText(tif, TIFFTAG_DATETIME,
            tiffDateTime(options.dateTime.isValid() ? options.dateTime : QDateTime::currentDateTime()));
    setText(tif, TIFFTAG_SOFTWARE, options.software);
    setText(tif, TIFFTAG_COPYRIGHT, options.copyright);
    setText(tif, TIFFTAG_DOCUMENTNAME, options.documentName);
    setText(tif, TIFFTAG_IMAGEDESCRIPTION, options.imageDescription);
}

} // namespace

EncodedTiffPage encodeTiffPage(const QImage &source, const TiffPageOptions &options)
{
    EncodedTiffPage result;
    if (source.isNull() || source.width() < 1 || source.height() < 1) {
        result.error = QStringLiteral("there is no picture to write");
        return result;
    }
    const int code = tiffCompression(options.compression) ? options.compression : 1;
    const TiffPageKind kind = tiffPageKind(code);

    MemoryStream stream;
    Messages messages;
    TIFF *tif = stream.open("w", messages);
    if (!tif) {
        result.error = QStringLiteral("the TIFF page could not be made (%1)").arg(messages.error);
        return result;
    }
    setPageFields(tif, source.size(), code, options);

    const bool written = writePixels(tif, source, kind) && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!written || !messages.error.isEmpty()) {
        result.error = QStringLiteral("the TIFF page could not be encoded (%1)").arg(messages.error);
        return result;
    }
    result.bytes = std::move(stream.data);
    return result;
}

// ---- Multipage files -------------------------------------------------------

struct MultipageTiffWriter::File {
    Messages messages;
    TIFF *tif = nullptr;
    ~File()
    {
        if (tif)
            TIFFClose(tif);
    }
};

namespace
{

template <typename T> void copyField(TIFF *in, TIFF *out, ttag_t tag)
{
    T value{};
    if (TIFFGetField(in, tag, &value) == 1)
        TIFFSetField(out, tag, value);
}

void copyText(TIFF *in, TIFF *out, ttag_t tag)
{
    char *value = nullptr;
    if (TIFFGetField(in, tag, &value) == 1 && value)
        TIFFSetField(out, tag, value);
}

// Copies one page's tags and its compressed strips as they are.
bool copyPage(TIFF *in, TIFF *out)
{
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
    copyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
    copyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
    copyField<uint16_t>(in, out, TIFFTAG_COMPRESSION);
    copyField<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
    copyField<uint16_t>(in, out, TIFFTAG_FILLORDER);
    copyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
    copyField<float>(in, out, TIFFTAG_XRESOLUTION);
    copyField<float>(in, out, TIFFTAG_YRESOLUTION);
    copyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_CCITTFAX3)
        copyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
    if (compression == COMPRESSION_JPEG) {
        uint32_t count = 0;
        void *tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) == 1 && tables)
            TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    }
    for (ttag_t tag : {TIFFTAG_DATETIME, TIFFTAG_SOFTWARE, TIFFTAG_COPYRIGHT, TIFFTAG_DOCUMENTNAME,
                       TIFFTAG_IMAGEDESCRIPTION})
        copyText(in, out, tag);

    std::vector<uchar> buffer;
    const uint32_t strips = TIFFNumberOfStrips(in);
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const tmsize_t size = TIFFRawStripSize(in, strip);
        if (size < 0)
            return false;
        buffer.resize(size_t(size));
        if (size > 0 && TIFFReadRawStrip(in, strip, buffer.data(), size) != size)
            return false;
        if (TIFFWriteRawStrip(out, strip, buffer.data(), size) != size)
            return false;
    }
    return TIFFWriteDirectory(out) == 1;
}

} // namespace

MultipageTiffWriter::MultipageTiffWriter(const QString &targetPath) : m_output(targetPath)
{
}

// The TIFF handle closes before the pending output removes an uncommitted file.
MultipageTiffWriter::~MultipageTiffWriter() = default;

bool MultipageTiffWriter::fail(const QString &why)
{
    m_error = why;
    return false;
}

// The file is created with the first page.
bool MultipageTiffWriter::openFile()
{
    if (m_closed)
        return fail(QStringLiteral("the file is already finished"));
    if (!m_bandedSize.isEmpty())
        return fail(QStringLiteral("a page is still being written"));
    if (!m_file) {
        if (const platform::Status made = m_output.create(); !made)
            return fail(platform::failureReason(made.error()));
        m_file = std::make_unique<File>();
        m_file->messages.clear();
        TIFFOpenOptions *options = openOptions(m_file->messages);
        m_file->tif = TIFFOpenExt(platform::nativePath(m_output.temporaryPath()).constData(), "w", options);
        TIFFOpenOptionsFree(options);
        if (!m_file->tif)
            return fail(m_file->messages.reason("the file could not be made", m_output.temporaryPath()));
    }
    if (!m_file->tif)
        return fail(m_error);
    m_file->messages.clear();
    return true;
}

// A half-written page leaves the file unusable: nothing more goes in.
bool MultipageTiffWriter::broken()
{
    const QString why = m_file->messages.reason("the page could not be written", m_output.temporaryPath());
    TIFFClose(m_file->tif);
    m_file->tif = nullptr;
    m_bandedSize = QSize();
    return fail(why);
}

bool MultipageTiffWriter::beginPage(QSize size, const TiffPageOptions &options)
{
    if (size.isEmpty())
        return fail(QStringLiteral("there is no picture to write"));
    if (!openFile())
        return false;
    const int code = tiffCompression(options.compression) ? options.compression : 1;
    setPageFields(m_file->tif, size, code, options);
    if (!m_file->messages.error.isEmpty())
        return broken();
    m_bandedSize = size;
    m_bandedKind = int(tiffPageKind(code));
    m_rowsIn = 0;
    return true;
}

bool MultipageTiffWriter::appendRows(const QImage &band)
{
    if (m_bandedSize.isEmpty() || !m_file || !m_file->tif)
        return fail(m_error.isEmpty() ? QStringLiteral("no page is being written") : m_error);
    if (band.isNull() || band.width() != m_bandedSize.width() ||
        band.height() > m_bandedSize.height() - m_rowsIn)
        return fail(QStringLiteral("a band of the page does not fit it"));
    m_file->messages.clear();
    if (!writePixels(m_file->tif, band, TiffPageKind(m_bandedKind), m_rowsIn))
        return broken();
    m_rowsIn += band.height();
    return true;
}

bool MultipageTiffWriter::endPage()
{
    if (m_bandedSize.isEmpty() || !m_file || !m_file->tif)
        return fail(m_error.isEmpty() ? QStringLiteral("no page is being written") : m_error);
    if (m_rowsIn != m_bandedSize.height())
        return fail(QStringLiteral("the page is missing rows"));
    m_file->messages.clear();
    if (TIFFWriteDirectory(m_file->tif) != 1 || !m_file->messages.error.isEmpty())
        return broken();
    m_bandedSize = QSize();
    ++m_pages;
    return true;
}

bool MultipageTiffWriter::append(const EncodedTiffPage &page)
{
    if (!page.ok())
        return fail(page.error.isEmpty() ? QStringLiteral("there is no page to add") : page.error);
    if (!openFile())
        return false;

    MemoryStream stream{page.bytes, 0};
    Messages readMessages;
    TIFF *in = stream.open("rm", readMessages);
    if (!in)
        return fail(readMessages.reason("the page could not be read back"));
    const bool copied = copyPage(in, m_file->tif);
    TIFFClose(in);
    if (!copied) {
        if (m_file->messages.error.isEmpty())
            m_file->messages.error = readMessages.error;
        return broken();
    }
    ++m_pages;
    return true;
}

bool MultipageTiffWriter::close()
{
    if (m_closed)
        return true;
    if (!m_file || !m_file->tif || m_pages == 0 || !m_bandedSize.isEmpty())
        return fail(m_error.isEmpty() ? QStringLiteral("no page was written") : m_error);
    m_file->messages.clear();
    const bool flushed = TIFFFlush(m_file->tif) == 1;
    TIFFClose(m_file->tif);
    m_file->tif = nullptr;
    if (!flushed || !m_file->messages.error.isEmpty())
        return fail(m_file->messages.reason("the file could not be written", m_output.temporaryPath()));
    m_closed = true;
    return true;
}

bool MultipageTiffWriter::commit(const platform::PublishOptions &options)
{
    if (!m_closed && !close())
        return false;
    if (const auto published = m_output.publish(options); !published)
        return fail(platform::failureReason(published.error()));
    return true;
}

} // namespace convert
