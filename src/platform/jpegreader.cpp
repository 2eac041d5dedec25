#include "platform/jpegreader.h"

#include "platform/filenames.h"
#include "platform/imagedownsampler.h"
#include "platform/jpegscan.h"
#include "platform/picturememory.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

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

Error tooLargeToDecode(const QString &shown, const QSize &size)
{
    return Error{ErrorKind::TooLarge, QStringLiteral("%1 is too large to decode (%2 × %3)")
                                          .arg(shown)
                                          .arg(size.width())
                                          .arg(size.height())};
}

// The largest picture handed back, whatever the limit.
constexpr qint64 maxPictureBytes = 20000LL * 20000 * 4;
// libjpeg's own cap: the coefficients' share and room for its row buffers,
// which are a few rows of the widest picture.
constexpr long libjpegMemoryCap = long(maxJpegWorkingBytes) + 64L * 1024 * 1024;

enum class Depth {
    Header,  // the header and its facts
    Scan,    // and the reach of the first scan's data
    Picture, // and the picture
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Everything a decode touches lives here, outside the frame that libjpeg's
// error handler jumps back to, so nothing is left half-built by a jump.
struct Decode {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_source_mgr source{};
    Depth depth = Depth::Picture;
    QString subject; // what a failure names: the file's shown name, or "The picture"
    // Where the bytes come from: a descriptor, or memory.
    int fd = -1;
    QByteArrayView bytes;
    std::optional<ByteFeed> feed;
    bool sourceEnded = false;
    bool decoding = false;  // from the start of decompression: a data end is judged
    bool dataEnded = false; // libjpeg met the end of the data
    bool measuring = false; // decoding only to learn where the data ends
    bool measured = false;  // and that is learnt: the jump back is no failure
    JpegFacts facts;
    JpegPicture picture;
    QImage image;
    std::optional<AreaDownsampler> downsampler;
    std::vector<JSAMPLE> row;
    std::vector<QRgb> rgbRow;
    int maxSide = 0;
    ErrorKind kind = ErrorKind::Damaged;
    QString failure;   // set by our own checks: the whole sentence
    int readError = 0; // what a read of the file met, beside the feed's own
};

Decode &decodeOf(j_common_ptr cinfo)
{
    return *static_cast<Decode *>(cinfo->client_data);
}

void onError(j_common_ptr cinfo)
{
    Decode &d = decodeOf(cinfo);
    (*cinfo->err->format_message)(cinfo, d.errors.message);
    if (d.failure.isEmpty() &&
        (cinfo->err->msg_code == JERR_OUT_OF_MEMORY || cinfo->err->msg_code == JERR_NO_BACKING_STORE)) {
        const Error refused = tooLargeToDecode(d.subject, d.facts.size);
        d.kind = refused.kind;
        d.failure = refused.message;
    }
    std::longjmp(d.errors.jump, 1);
}

bool isRestartMarker(int marker)
{
    return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
}

// libjpeg fills a picture whose data ends early with grey: where the data
// ended, the rule decides whether what came before it is enough. A measure
// stops there; a decode of too little stops with its failure.
void dataEnded(Decode &d)
{
    if (!d.decoding || d.dataEnded)
        return;
    const jpeg_decompress_struct &cinfo = d.cinfo;
    d.dataEnded = true;
    const qint64 rows = cinfo.total_iMCU_rows;
    const qint64 present = cinfo.input_scan_number <= 1 ? qint64(cinfo.input_iMCU_row) : rows;
    d.facts.scanRows = rows;
    d.facts.rowsPresent = present;
    if (d.measuring) {
        d.measured = true;
        std::longjmp(d.errors.jump, 1);
    }
    if (enoughOfTheScan(rows, present))
        return;
    d.kind = ErrorKind::Damaged;
    d.failure = checkJpegData(d.facts, d.subject).message();
    std::longjmp(d.errors.jump, 1);
}

// A marker met in a scan's data ends it, but a restart marker only cuts one
// segment short where the file has restart intervals.
bool endsTheData(const jpeg_decompress_struct &cinfo, int marker)
{
    return !isRestartMarker(marker) || cinfo.restart_interval == 0;
}

// Huffman decoding reads ahead of its need, so the end of the file is not yet
// the end of the data: that comes with the warning that a bit was wanted past
// the marker the end leaves (as it would past a marker in the file).
// Arithmetic decoding reads a byte at a time: there the end of the file
// tells, and a marker in the data says nothing (see arithmeticDataEnded()).
void onMessage(j_common_ptr common, int level)
{
    if (level >= 0)
        return;
    auto *cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const int code = common->err->msg_code;
    if (cinfo->arith_code ? code == JWRN_JPEG_EOF
                          : code == JWRN_HIT_MARKER && endsTheData(*cinfo, cinfo->unread_marker))
        dataEnded(decodeOf(common));
}

// Arithmetic decoding takes zeros, without a word, once its data meets a
// marker: a marker left waiting in the first scan is where its data ended.
// Asked after each row read.
void arithmeticDataEnded(Decode &d)
{
    const jpeg_decompress_struct &cinfo = d.cinfo;
    if (cinfo.arith_code && cinfo.input_scan_number <= 1 && cinfo.unread_marker != 0 &&
        endsTheData(cinfo, cinfo.unread_marker))
        dataEnded(d);
}

void initSource(j_decompress_ptr)
{
}

boolean fillInput(j_decompress_ptr cinfo)
{
    Decode &d = decodeOf(reinterpret_cast<j_common_ptr>(cinfo));
    const QByteArrayView chunk = d.sourceEnded ? QByteArrayView() : d.feed->next();
    if (chunk.isEmpty()) {
        // As libjpeg's own sources do: a warning, then an end of image.
        static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
        d.sourceEnded = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        cinfo->src->next_input_byte = endOfImage;
        cinfo->src->bytes_in_buffer = sizeof endOfImage;
        return TRUE;
    }
    cinfo->src->next_input_byte = reinterpret_cast<const JOCTET *>(chunk.data());
    cinfo->src->bytes_in_buffer = size_t(chunk.size());
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr *src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        fillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr)
{
}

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

// A file of several scans holds every coefficient of every component while
// it is decoded (libjpeg's whole-image buffer), whatever the output scale.
qint64 coefficientBytes(const jpeg_decompress_struct &cinfo)
{
    const bool severalScans = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    if (!severalScans)
        return 0;
    const auto roundUp = [](qint64 value, qint64 multiple) {
        return (value + multiple - 1) / multiple * multiple;
    };
    qint64 bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info &c = cinfo.comp_info[i];
        bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                 qint64(sizeof(JBLOCK));
    }
    return bytes;
}

void learnFacts(Decode &d)
{
    const jpeg_decompress_struct &cinfo = d.cinfo;
    readMarkers(d);
    d.facts.size = QSize(int(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX)),
                         int(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX)));
    d.facts.dpi = d.picture.dpi;
    d.facts.colourSpace = int(cinfo.jpeg_color_space);
    d.facts.progressive = cinfo.progressive_mode;
    d.facts.workingBytes = coefficientBytes(cinfo);
}

// Where the first scan's data begins: where libjpeg's reading of the header
// stopped.
qint64 scanDataStart(const Decode &d)
{
    return d.sourceEnded ? d.feed->position() : d.feed->position() - qint64(d.source.bytes_in_buffer);
}

ByteFeed dataFrom(const Decode &d, qint64 start)
{
    return d.fd >= 0 ? ByteFeed(d.fd, start) : ByteFeed(d.bytes, start);
}

// A read that met an error ends the data early for the walk as for libjpeg:
// what either made of it is not what the file holds.
void noteReadError(Decode &d, const ByteFeed &data)
{
    if (d.readError == 0)
        d.readError = data.readError();
}

// A scan the walk does not measure (arithmetic coding) is measured by
// libjpeg itself, decoding at an eighth of the size until its data ends
// (dataEnded() stops it there), in the memory of a few rows. A file of
// several scans would hold all its coefficients for that: it stays
// unmeasured.
void measureByDecoding(Decode &d)
{
    jpeg_decompress_struct &cinfo = d.cinfo;
    if (d.facts.workingBytes > 0)
        return;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    d.measuring = true;
    d.decoding = true;
    jpeg_start_decompress(&cinfo);
    std::vector<JSAMPLE> row(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        arithmeticDataEnded(d);
    }
    d.facts.scanRows = cinfo.total_iMCU_rows;
    d.facts.rowsPresent = d.facts.scanRows;
}

// How far the first scan's data reaches, walked from where the header ended;
// `mayDecode`: or decoded where the walk cannot tell. `untilEnough`: the
// walk goes no further than the rule asks.
bool measure(Decode &d, bool mayDecode, bool untilEnough = false)
{
    ByteFeed data = dataFrom(d, scanDataStart(d));
    const ScanReach reach = measureFirstScan(d.cinfo, data, untilEnough);
    noteReadError(d, data);
    if (!reach.invalid.isEmpty()) {
        d.failure = d.subject + QStringLiteral(" is damaged: ") + reach.invalid;
        return false;
    }
    if (reach.measured) {
        d.facts.scanRows = reach.rows;
        d.facts.rowsPresent = reach.rowsPresent;
    } else if (mayDecode) {
        measureByDecoding(d);
    }
    return true;
}

// A file of several scans that its end cuts inside a table or a scan's
// header is given to libjpeg as if it ended before that segment, so the
// scans before it make the picture instead of the file failing whole.
void endBeforeACutSegment(Decode &d)
{
    const qint64 start = scanDataStart(d);
    ByteFeed data = dataFrom(d, start);
    const qint64 end = wholeSegmentsEnd(data);
    noteReadError(d, data);
    d.feed->limit(end);
    // What libjpeg holds already (it ends where the feed stands) must not
    // reach past it either.
    const qint64 over = d.feed->position() - end;
    if (!d.sourceEnded && over > 0)
        d.source.bytes_in_buffer -= size_t(std::min<qint64>(over, qint64(d.source.bytes_in_buffer)));
}

// Up to the start of decompression: the checks, the scale and the picture.
bool prepare(Decode &d)
{
    jpeg_decompress_struct &cinfo = d.cinfo;
    const bool severalScans = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    if (severalScans) {
        if (!measure(d, false))
            return false;
        endBeforeACutSegment(d);
    } else if (!measure(d, false, true)) {
        // One scan: its picture is made before its rows arrive, so the rows
        // the rule asks for are walked first, and a file that claims a giant
        // picture but holds almost none of it is refused before any memory
        // is taken for it. libjpeg still measures the rest as it decodes.
        return false;
    }
    for (const Status &check : {checkJpegData(d.facts, d.subject), checkJpegDecodable(d.facts, d.subject)}) {
        if (!check) {
            d.kind = check.kind();
            d.failure = check.message();
            return false;
        }
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const QSize declared = d.facts.size;
    const QSize target = fitWithin(declared, d.maxSide);
    const Error tooLarge = tooLargeToDecode(d.subject, declared);
    if (qint64(target.width()) * target.height() * 4 > maxPictureBytes) {
        d.kind = tooLarge.kind;
        d.failure = tooLarge.message;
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
    d.decoding = true;
    jpeg_start_decompress(&cinfo);
    const QSize decoded(int(cinfo.output_width), int(cinfo.output_height));
    const bool direct = decoded == target;
    d.image = newPicture(target, grey && direct ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (d.image.isNull()) {
        d.kind = tooLarge.kind;
        d.failure = tooLarge.message;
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
        arithmeticDataEnded(d);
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
bool run(Decode &d)
{
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = onError;
    d.errors.pub.emit_message = onMessage;
    d.cinfo.client_data = &d;
    if (setjmp(d.errors.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return d.measured;
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = libjpegMemoryCap;
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    d.source.init_source = initSource;
    d.source.fill_input_buffer = fillInput;
    d.source.skip_input_data = skipInput;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = termSource;
    d.cinfo.src = &d.source;
    jpeg_read_header(&d.cinfo, TRUE);
    learnFacts(d);
    bool ok = true;
    if (d.facts.size.isEmpty()) {
        d.failure = d.subject + QStringLiteral(" is damaged: its header states no size");
        ok = false;
    } else if (d.depth == Depth::Scan) {
        ok = measure(d, true);
    } else if (d.depth == Depth::Picture) {
        ok = prepare(d);
        if (ok)
            readRows(d);
    }
    jpeg_destroy_decompress(&d.cinfo);
    return ok;
}

// What a run of `d` comes to, in the user's words.
Status outcome(const Decode &d, bool ok)
{
    // A file whose bytes could not be read is neither whole nor damaged.
    if (const int readError = d.readError != 0 ? d.readError : d.feed ? d.feed->readError() : 0)
        return Error{ErrorKind::Unreadable, readErrorWords(readError)};
    if (ok)
        return {};
    if (!d.failure.isEmpty())
        return Error{d.kind, d.failure};
    const QString what = d.decoding ? QStringLiteral("the picture cannot be decoded")
                                    : QStringLiteral("its JPEG header cannot be read");
    return Error{ErrorKind::Damaged, QStringLiteral("%1 is damaged: %2 (%3)")
                                         .arg(d.subject, what, QString::fromLocal8Bit(d.errors.message))};
}

// Opens the file (a regular file only) and reads it as far as `d` asks; the
// failure in the user's words when it cannot.
Status readFile(const QString &path, Decode &d)
{
    Result<int> opened = openDocumentFile(path, d.subject);
    if (!opened)
        return opened.error();
    d.fd = opened.value();
    d.feed.emplace(d.fd, 0);
    const bool ok = run(d);
    ::close(d.fd);
    d.fd = -1;
    return outcome(d, ok);
}

// What the decoder's own words call a file it was given no name for.
QString pictureSubject()
{
    return QStringLiteral("The picture");
}

} // namespace

bool enoughOfTheScan(qint64 rows, qint64 rowsPresent)
{
    // Less than a twentieth is almost none; a picture of a single row needs it whole.
    return rowsPresent >= 1 && rowsPresent * 20 >= rows;
}

Status checkJpegData(const JpegFacts &facts, const QString &shown)
{
    if (facts.rowsPresent < 0 || enoughOfTheScan(facts.scanRows, facts.rowsPresent))
        return {};
    return Error{ErrorKind::Damaged,
                 shown + QStringLiteral(" is damaged: almost all of its picture data is missing")};
}

Status checkJpegDecodable(const JpegFacts &facts, const QString &shown)
{
    if (facts.workingBytes <= maxJpegWorkingBytes)
        return {};
    return tooLargeToDecode(shown, facts.size);
}

Result<JpegPicture> readJpeg(const QString &path, int maxSide)
{
    auto d = std::make_unique<Decode>();
    d->subject = pictureSubject();
    d->maxSide = maxSide;
    const Status decoded = readFile(path, *d);
    if (!decoded)
        return decoded.error();
    d->picture.image = std::move(d->image);
    return std::move(d->picture);
}

Result<JpegFacts> readJpegFacts(const QString &path)
{
    auto d = std::make_unique<Decode>();
    d->subject = pictureSubject();
    d->depth = Depth::Header;
    const Status read = readFile(path, *d);
    if (!read)
        return read.error();
    return d->facts;
}

Result<JpegFacts> inspectJpeg(const QString &path, const QString &shown)
{
    auto d = std::make_unique<Decode>();
    d->subject = shown;
    d->depth = Depth::Scan;
    const Status read = readFile(path, *d);
    if (!read)
        return read.error();
    return d->facts;
}

Result<JpegFacts> inspectJpegBytes(QByteArrayView bytes, const QString &shown)
{
    auto d = std::make_unique<Decode>();
    d->subject = shown;
    d->depth = Depth::Scan;
    d->bytes = bytes;
    d->feed.emplace(bytes, 0);
    const Status read = outcome(*d, run(*d));
    if (!read)
        return read.error();
    return d->facts;
}

} // namespace platform
