/*
 * Turns requests, answers and file facts into byte records and back, moves packets with their
 * descriptors, and maps or copies what arrives in shared memory. One side encodes and sends; the
 * other receives, decodes, and only then casts numbers to enums. For a picture, answersRequest is
 * meant to pass before pictureFromMemory maps the descriptor; text goes through textFromMemory
 * instead. Each encode and its decode must list the same fields in the same order, since the
 * stream carries no field names. Nothing is kept between calls. Two further functions work out the
 * seconds and bytes that drawing a page may take.
 */
#include "pagehelper/pagehelperprotocol.h"

#include "platform/packets.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
#include <memory>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::pagehelper
{

namespace
{

constexpr quint32 requestTag = 0x50475251;
constexpr quint32 answerTag = 0x50474153;

bool validKind(qint32 kind)
{
    // Unreadable is tested by itself because the run from NotFound to Stopped is not relied on to
    // contain it.
    return (kind >= qint32(ErrorKind::NotFound) && kind <= qint32(ErrorKind::Stopped)) ||
           kind == qint32(ErrorKind::Unreadable);
}

bool travels(qint32 format)
{
    // A format added here needs a case in leastRowBytes as well, which otherwise gives -1 for it.
    return format == QImage::Format_RGB32 || format == QImage::Format_Grayscale8 ||
           format == QImage::Format_Mono;
}

// The least bytes a row of a picture that travels needs.
qint64 leastRowBytes(QImage::Format format, int width)
{
    // Widths are widened to 64 bits before the arithmetic, so a huge claimed width cannot
    // overflow. Mono packs eight pixels to a byte and rounds up: 9 pixels need (9 + 7) / 8 = 2
    // bytes.
    switch (format) {
    case QImage::Format_RGB32:
        return qint64(width) * 4;
    case QImage::Format_Grayscale8:
        return width;
    case QImage::Format_Mono:
        return (qint64(width) + 7) / 8;
    default:
        return -1;
    }
}

// Lists cross as their count, then their items. The count is read first and
// bounded: the stream's own reading would reserve whatever a packet claims.
template <typename T> void writeList(QDataStream &out, const QList<T> &list)
{
    out << quint32(list.size());
    for (const T &item : list)
        out << item;
}

// Reports failure only through the stream's status. A stream keeps its first error, so a caller
// may read on and check the status once at the end.
template <typename T> void readList(QDataStream &in, QList<T> &list, quint32 most)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return;
    if (count > most) {
        // An excessive count is marked as corrupt data, so the caller's ordinary status check
        // refuses the packet with no separate result to pass back.
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    list.reserve(qsizetype(count));
    // The status is tested on each round so that a packet cut short ends the loop at the first
    // item it lacks, instead of filling the list with blanks up to the count.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        T item{};
        in >> item;
        list.append(item);
    }
}

// A packet of the other kind is refused before anything in it is read.
bool tagged(QDataStream &in, quint32 tag)
{
    quint32 read = 0;
    in >> read;
    return in.status() == QDataStream::Ok && read == tag;
}

} // namespace

// The integer widths are spelled out with qint32 so that they match the variables decode reads
// into. No stream version is set, so both sides rely on the same Qt default.
QByteArray encode(const Request &request)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << requestTag << qint32(request.op) << request.path << request.password << qint32(request.page)
        << qint32(request.maxWidth) << qint32(request.maxHeight) << request.maxDpi << request.regionId
        << request.freshId;
    writeList(out, request.keepRegions);
    // The optional kind crosses as one number: -1 stands for none, which decode turns back into an
    // empty optional.
    out << qint32(request.shape) << qint32(request.box) << qint32(request.bandTop) << qint32(request.bandRows)
        << request.memoryBytes << qint32(request.kind ? int(*request.kind) : -1);
    return packet;
}

// Strings, identifiers and maxDpi are read straight into the request, while the other numbers wait
// in locals until they are checked. After false the request may be partly overwritten and must not
// be used.
bool decode(const QByteArray &packet, Request &request)
{
    QDataStream in(packet);
    if (!tagged(in, requestTag))
        return false;
    qint32 op = 0, page = 0, width = 0, height = 0;
    in >> op >> request.path >> request.password >> page >> width >> height >> request.maxDpi >>
        request.regionId >> request.freshId;
    readList(in, request.keepRegions, maxKeptRegions);
    qint32 shape = -1, box = -1, bandTop = -1, bandRows = -1, kind = -2;
    in >> shape >> box >> bandTop >> bandRows >> request.memoryBytes >> kind;
    // One status check covers all the reads above, including a refused region list. The enum
    // ranges must hold before the casts below. Two fields change meaning with the operation: for
    // Tail the width is a byte count from 0 to 65536, and for Probe the page selects how far to
    // read.
    if (in.status() != QDataStream::Ok || shape < qint32(Shape::Colour) || shape > qint32(Shape::Bilevel) ||
        kind < -1 || kind > qint32(FileKind::Other) ||
        (box != qint32(Box::Crop) && box != qint32(Box::Media)) || op < qint32(Op::Pages) ||
        op > qint32(Op::Digest) || request.memoryBytes < 0 ||
        (op == qint32(Op::Tail) && (width < 0 || width > maxTailBytes)) ||
        (op == qint32(Op::Probe) && page != probeHeader && page != probeScan))
        return false;
    // Bands are of a run's page, within a page that may be drawn in bands.
    const bool banded = bandRows > 0;
    // A band needs Op::Page, and a start row without a row count is refused: bandTop 100 with
    // bandRows 0 fails, while bandTop 4096 with bandRows 2048 passes for a Page. The bounds also
    // keep the two small enough to add without overflow.
    if (bandRows < 0 || bandRows > maxBandRows || bandTop < 0 || bandTop >= maxBandedSide ||
        (banded && op != qint32(Op::Page)) || (!banded && bandTop != 0))
        return false;
    request.bandTop = bandTop;
    request.bandRows = bandRows;
    request.kind = kind < 0 ? std::nullopt : std::optional<FileKind>(FileKind(kind));
    request.op = Op(op);
    request.shape = Shape(shape);
    request.box = Box(box);
    request.page = page;
    request.maxWidth = width;
    request.maxHeight = height;
    return true;
}

QByteArray encode(const Answer &answer)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << answerTag << answer.ok << qint32(answer.kind) << answer.message << qint32(answer.pageCount)
        << qint32(answer.width) << qint32(answer.height) << qint32(answer.bytesPerLine)
        << qint32(answer.format);
    writeList(out, answer.colorTable);
    out << answer.xResolution << qint32(answer.resolutionUnit) << qint32(answer.bitsPerSample)
        << qint32(answer.sourceWidth) << qint32(answer.sourceHeight) << answer.copyright << answer.regionId
        << answer.pointWidth << answer.pointHeight << answer.textBytes << qint32(answer.bandTop)
        << qint32(answer.pageRows) << answer.keptBytes << answer.outOfMemory << answer.neededBytes;
    return packet;
}

// Checks the fields one by one; whether width, height and row length fit together is left to
// pictureBytes, and whether they suit the request to answersRequest. As with requests, false may
// leave the answer partly filled.
bool decode(const QByteArray &packet, Answer &answer)
{
    QDataStream in(packet);
    if (!tagged(in, answerTag))
        return false;
    qint32 kind = 0, pages = 0, width = 0, height = 0, bytesPerLine = 0, format = 0, unit = 0, bits = 0,
           sourceWidth = 0, sourceHeight = 0;
    in >> answer.ok >> kind >> answer.message >> pages >> width >> height >> bytesPerLine >> format;
    // Nothing is cast to a kind or a format that it is not.
    if (in.status() != QDataStream::Ok || !validKind(kind) || !travels(format))
        return false;
    readList(in, answer.colorTable, maxColors);
    qint32 bandTop = -1, pageRows = -1;
    in >> answer.xResolution >> unit >> bits >> sourceWidth >> sourceHeight >> answer.copyright >>
        answer.regionId >> answer.pointWidth >> answer.pointHeight >> answer.textBytes >> bandTop >>
        pageRows >> answer.keptBytes >> answer.outOfMemory >> answer.neededBytes;
    // pageRows 0 means the picture is no band, so it must come with bandTop 0. Whether a band ends
    // within its page is checked in answersRequest, where the height is used.
    if (in.status() != QDataStream::Ok || answer.textBytes < 0 || answer.textBytes > maxTextBytes ||
        bandTop < 0 || pageRows < 0 || pageRows > maxBandedSide || (pageRows == 0 && bandTop != 0) ||
        answer.keptBytes < 0 || answer.neededBytes < 0)
        return false;
    answer.bandTop = bandTop;
    answer.pageRows = pageRows;
    answer.format = QImage::Format(format);
    answer.resolutionUnit = unit;
    answer.bitsPerSample = bits;
    answer.sourceWidth = sourceWidth;
    answer.sourceHeight = sourceHeight;
    answer.kind = ErrorKind(kind);
    answer.pageCount = pages;
    answer.width = width;
    answer.height = height;
    answer.bytesPerLine = bytesPerLine;
    return true;
}

// Makes a low and a high estimate. If even the low one exceeds the longest limit, the page gets
// only the short allowance; otherwise the high one is clamped to 60 to 120 seconds. For 50 million
// pixels and a billion samples the high estimate is 5 + 50 + 40 = 95 seconds.
int drawingSeconds(qint64 pixels, const PageWork &work)
{
    const double pixelSeconds = double(std::max<qint64>(0, pixels)) / 1e6;
    // The least a renderer spends, on any machine, on a form it draws (it
    // reads the form's content again each time: some 25 microseconds here)
    // and on a sample it decodes (some 4 nanoseconds).
    constexpr double leastPerForm = 2e-6;
    constexpr double leastPerSample = 0.2e-9;
    const double least =
        std::max(0.0, work.formsDrawn) * leastPerForm + std::max(0.0, work.samplesDrawn) * leastPerSample;
    // 100 million forms cost at least 200 seconds, over the limit of 120, so waiting longer would
    // gain nothing. With 8 million pixels such a page gets 5 + 8 = 13 seconds, less than the usual
    // minimum of 60.
    if (least > mostDrawingSeconds)
        return int(std::clamp(baseDrawingSeconds + pixelSeconds, double(baseDrawingSeconds),
                              double(mostDrawingSeconds)));
    // The most a renderer spends, twice over or more: a second for every
    // million pixels; for every 25 million samples of pictures decoded and
    // scaled (4 nanoseconds a sample); and for content that paints much of the
    // page with each few bytes (rectangles of colour: 5 seconds for every
    // megabyte of content and million pixels of the page).
    constexpr double samplesPerSecond = 25e6;
    constexpr double paintedPerSecond = 1e11;
    // The content term is a product of bytes and pixels, taken in double because it could overflow
    // 64-bit integers. A million bytes on a million pixels give 1e12 / 1e11 = 10 seconds, twice
    // the 5 named above.
    const double most = baseDrawingSeconds + pixelSeconds +
                        std::max(0.0, work.samplesDrawn) / samplesPerSecond +
                        double(std::max<qint64>(0, work.drawingBytes)) * double(std::max<qint64>(0, pixels)) /
                            paintedPerSecond;
    return int(std::clamp(most, double(leastDrawingSeconds), double(mostDrawingSeconds)));
}

qint64 drawingBytes(qint64 pixels)
{
    // Three pictures at 4 bytes a pixel: 2480 x 3508 pixels take 104,398,080 bytes. A negative
    // count is taken as 0.
    return 3 * 4 * std::max<qint64>(0, pixels);
}

bool sendPacket(int socket, const QByteArray &packet, int fd)
{
    return sendPacket(socket, packet, fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
}

bool sendPacket(int socket, const QByteArray &packet, const std::vector<int> &fds)
{
    // An oversized packet returns false before the socket is touched, so false does not always
    // mean that the peer has gone.
    return packet.size() <= maxPacketBytes &&
           platform::sendPacket(socket, packet.constData(), size_t(packet.size()), fds);
}

bool receivePacket(int socket, QByteArray &packet, std::vector<int> &fds, int maxFds)
{
    // The buffer must have its full size before the call, which writes into it, and is cut to the
    // received length afterwards. On failure it keeps the full size, and its content means
    // nothing.
    packet.resize(maxPacketBytes);
    const ssize_t received = platform::receivePacket(socket, packet.data(), size_t(packet.size()), fds,
                                                     size_t(std::max(maxFds, 0)));
    if (received < 0)
        return false;
    packet.resize(qsizetype(received));
    return true;
}

bool receivePacket(int socket, QByteArray &packet, int &fd)
{
    std::vector<int> fds;
    const bool received = receivePacket(socket, packet, fds, 1);
    // Set whether or not the receive succeeded, so the caller should look at fd in both cases.
    fd = fds.empty() ? -1 : fds.front();
    return received;
}

qint64 pictureBytes(const Answer &answer)
{
    // Multiplied in 64 bits, as two 32-bit sides can exceed an int.
    const qint64 bytes = qint64(answer.bytesPerLine) * answer.height;
    const bool indexed = answer.format == QImage::Format_Mono;
    // The row length may exceed the least but must be a multiple of 4: a Mono row 100 pixels wide
    // needs 13 bytes, so 16 passes and 13 does not. Mono must bring exactly two colours, the other
    // formats none.
    const bool sane = answer.width > 0 && answer.height > 0 &&
                      answer.bytesPerLine >= leastRowBytes(answer.format, answer.width) &&
                      answer.colorTable.size() == (indexed ? 2 : 0) && answer.bytesPerLine % 4 == 0 &&
                      bytes <= maxPictureBytes;
    return sane ? bytes : -1;
}

bool answersRequest(const Request &request, const Answer &answer)
{
    if (request.op == Op::Pages || pictureBytes(answer) < 0)
        return false;
    // A band: the rows asked for of a page no larger than a banded page may be.
    const bool band = answer.pageRows > 0;
    // A band must start at the row asked for and end within its page: from row 4096 of a page of
    // 5000 rows, at most 904 rows pass, even if 2048 were asked for. A whole picture must fit the
    // box, and can answer a band request only when that starts at row 0.
    const bool withinBox =
        band ? request.op == Op::Page && request.bandRows > 0 && answer.bandTop == request.bandTop &&
                   answer.height <= request.bandRows && answer.width <= maxBandedSide &&
                   qint64(answer.bandTop) + answer.height <= answer.pageRows
             : answer.width <= std::min(request.maxWidth, maxPageSide) &&
                   answer.height <= std::min(request.maxHeight, maxPageSide) && request.bandTop == 0;
    // Rows as a picture of ours makes them: 32-bit aligned, no longer.
    const qint64 rowBytes = (leastRowBytes(answer.format, answer.width) + 3) / 4 * 4;
    const bool mono = answer.format == QImage::Format_Mono;
    // Render takes RGB32 whatever the shape says. For the rest, Grey also admits Mono, since a
    // 1-bit page need not grow, and Colour admits each format that decode lets through.
    const bool format = request.op == Op::Render          ? answer.format == QImage::Format_RGB32
                        : request.shape == Shape::Bilevel ? mono
                        : request.shape == Shape::Grey    ? mono || answer.format == QImage::Format_Grayscale8
                                                          : true;
    // Stricter than pictureBytes, which takes longer rows: a Mono row of 100 pixels must be
    // exactly (13 + 3) / 4 * 4 = 16 bytes, and 20 is refused here.
    return withinBox && format && answer.bytesPerLine == rowBytes;
}

namespace
{

// QImage hands its cleanup function a single pointer, while munmap needs both address and length,
// so the two travel together on the heap.
struct Mapping {
    void *address;
    size_t length;
};

// Runs when the last picture sharing the mapping goes, or directly when Qt took no picture. It
// must run once only, as it also frees the record.
void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

} // namespace

// Checks size and seals, maps the file, then wraps the mapping in a picture without copying
// pixels. The descriptor is closed on every path; the mapping stays valid without it.
QImage pictureFromMemory(const Answer &answer, int fd)
{
    if (fd < 0)
        return {};
    const qint64 bytes = pictureBytes(answer);
    struct stat info {
    };
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // The shrink seal keeps the size just checked true; a file cut short later would raise SIGBUS
    // when its pixels are read. The write seal keeps the pixels from changing under the picture. A
    // failed seal query gives -1, whose bits are all set and would pass the mask, hence the
    // separate test for seals >= 0.
    const bool sane = bytes > 0 && ::fstat(fd, &info) == 0 && info.st_size >= bytes && seals >= 0 &&
                      (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE);
    if (!sane) {
        ::close(fd);
        return {};
    }
    // Mapped whole at once: one call instead of a fault for every page.
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED)
        return {};
    auto *mapping = new Mapping{address, size_t(bytes)};
    // The const pointer selects Qt's constructor for a read-only buffer: painting on the picture
    // makes a copy first instead of writing to the PROT_READ mapping.
    QImage picture(static_cast<const uchar *>(address), answer.width, answer.height, answer.bytesPerLine,
                   answer.format, unmap, mapping);
    // A picture Qt does not take never calls its cleanup.
    if (picture.isNull()) {
        unmap(mapping);
        return {};
    }
    if (answer.format == QImage::Format_Mono)
        picture.setColorTable(answer.colorTable);
    return picture;
}

// Copies the text out, so unlike a picture the result does not depend on the file or a mapping.
QByteArray textFromMemory(int fd, qint64 bytes)
{
    if (fd < 0)
        return {};
    struct stat info {
    };
    const int seals = ::fcntl(fd, F_GET_SEALS);
    QByteArray text;
    // The file must be exactly as long as stated, where a picture's file may be longer. The bound
    // is tested before the resize, so no claimed length can reserve more than maxTextBytes.
    if (bytes > 0 && bytes <= maxTextBytes && ::fstat(fd, &info) == 0 && info.st_size == bytes &&
        seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE)) {
        text.resize(bytes);
        qint64 read = 0;
        while (read < bytes) {
            // pread may return fewer bytes than asked, so each round continues at the offset
            // reached. It leaves alone the file position, which a passed descriptor shares with
            // the sender's.
            const ssize_t step = ::pread(fd, text.data() + read, size_t(bytes - read), read);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            read += step;
        }
        // A text that ended early or failed midway is dropped whole, so a caller sees all of it or
        // none.
        if (read != bytes)
            text.clear();
    }
    ::close(fd);
    return text;
}

} // namespace platform::pagehelper

namespace platform::pagehelper
{

QByteArray encodeInfo(const InfoTexts &texts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Five strings with no tag or names: swapping two here without doing so in decodeInfo would go
    // unnoticed, as the bytes would still decode.
    out << texts.title << texts.subject << texts.keywords << texts.author << texts.creator;
    return bytes;
}

bool decodeInfo(const QByteArray &bytes, InfoTexts &texts)
{
    QDataStream in(bytes);
    in >> texts.title >> texts.subject >> texts.keywords >> texts.author >> texts.creator;
    // Bytes left over count as failure too. On false the texts may already be partly overwritten.
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace platform::pagehelper

namespace platform::pagehelper
{

namespace
{

// Each kind of facts opens with its own tag: a JPEG's are never read as a TIFF's.
constexpr quint32 tiffFactsTag = 0x54494646;
constexpr quint32 jpegFactsTag = 0x4a504547;

// The bytes hold the record and nothing after it.
bool wholeRecord(const QDataStream &in)
{
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

QByteArray encodeTiffFacts(const TiffFacts &facts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << tiffFactsTag << qint32(facts.pageCount) << facts.noImages << facts.tiled << facts.documentName
        << facts.imageDescription;
    return bytes;
}

bool decodeTiffFacts(const QByteArray &bytes, TiffFacts &facts)
{
    QDataStream in(bytes);
    if (!tagged(in, tiffFactsTag))
        return false;
    qint32 pages = -1;
    // Read into a local first, so the caller's facts stay as they were when the record is refused.
    TiffFacts read;
    in >> pages >> read.noImages >> read.tiled >> read.documentName >> read.imageDescription;
    // A TIFF of no images has no pages, and one of pages has images.
    if (!wholeRecord(in) || pages < 0 || read.noImages != (pages == 0))
        return false;
    read.pageCount = pages;
    facts = std::move(read);
    return true;
}

QByteArray encodeJpegFacts(const JpegFacts &facts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << jpegFactsTag << qint32(facts.size.width()) << qint32(facts.size.height()) << facts.dpi
        << qint32(facts.colourSpace) << facts.progressive << facts.workingBytes << facts.scanRows
        << facts.rowsPresent;
    return bytes;
}

bool decodeJpegFacts(const QByteArray &bytes, JpegFacts &facts)
{
    QDataStream in(bytes);
    if (!tagged(in, jpegFactsTag))
        return false;
    qint32 width = 0, height = 0, colourSpace = -1;
    JpegFacts read;
    in >> width >> height >> read.dpi >> colourSpace >> read.progressive >> read.workingBytes >>
        read.scanRows >> read.rowsPresent;
    // A JPEG's sides are 16-bit numbers, and a header that states no size is
    // refused before its facts are made.
    constexpr qint32 largestSide = 65535;
    const bool sized = width >= 1 && width <= largestSide && height >= 1 && height <= largestSide;
    // -1 is accepted as a value apart, whatever scanRows says; otherwise the rows present run from
    // 0 to scanRows, so 101 of 100 is refused.
    const bool measured =
        read.rowsPresent == -1 || (read.rowsPresent >= 0 && read.rowsPresent <= read.scanRows);
    // NaN would slip past the test for a negative dpi, since comparing it gives false, so
    // finiteness is tested as well. The colour space is held between the first and last libjpeg
    // values named here.
    if (!wholeRecord(in) || !sized || !std::isfinite(read.dpi) || read.dpi < 0 || colourSpace < JCS_UNKNOWN ||
        colourSpace > JCS_RGB565 || read.workingBytes < 0 || read.scanRows < 0 || !measured)
        return false;
    read.size = QSize(width, height);
    read.colourSpace = colourSpace;
    facts = read;
    return true;
}

} // namespace platform::pagehelper
