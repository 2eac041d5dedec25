#include "exifpictures.h"

#include "benchoutputs.h"
#include "lists/docmaker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <vector>

namespace exifpictures
{

namespace
{

QByteArray le16(quint16 v)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(v, bytes.data());
    return bytes;
}

QByteArray le32(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(v, bytes.data());
    return bytes;
}

// An entry of a directory of a TIFF laid out by `laid`.
struct Field {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value;   // little-endian; laid apart where longer than four bytes
    int directory = -1; // else: the offset of this directory of the layout
    int blob = -1;      // else: the offset of this blob of the layout
};

Field ascii(quint16 tag, const QByteArray &text)
{
    return {tag, 2, quint32(text.size() + 1), text + '\0'};
}
Field byte(quint16 tag, const QByteArray &bytes)
{
    return {tag, 1, quint32(bytes.size()), bytes};
}
Field undefined(quint16 tag, const QByteArray &bytes)
{
    return {tag, 7, quint32(bytes.size()), bytes};
}
Field short16(quint16 tag, quint16 v)
{
    return {tag, 3, 1, le16(v)};
}
Field long32(quint16 tag, quint32 v)
{
    return {tag, 4, 1, le32(v)};
}
// RATIONAL (5) or SRATIONAL (10) numbers, each a numerator and a denominator.
Field rationals(quint16 tag, const std::vector<std::pair<qint32, qint32>> &values, quint16 type = 5)
{
    QByteArray bytes;
    for (const auto &[numerator, denominator] : values)
        bytes += le32(quint32(numerator)) + le32(quint32(denominator));
    return {tag, type, quint32(values.size()), bytes};
}
// An offset of a directory of the layout, of `type` (SHORT and SSHORT take
// two bytes, the others four).
Field pointer(quint16 tag, quint16 type, int directory)
{
    return {tag, type, 1, {}, directory};
}
Field blobAt(quint16 tag, int blob)
{
    return {tag, 4, 1, {}, -1, blob};
}

struct Directory {
    std::vector<Field> fields;
    int next = -1;      // the directory chained after it in the layout
    quint32 nextAt = 0; // else this offset (0: none)
};

// A classic little-endian TIFF: its header, the values of its directories'
// entries, its blobs (made knowing where they lie), then its directories in
// their order; the last without its next offset where `cut`.
struct Layout {
    std::vector<Directory> directories; // the first is the first page's
    std::vector<std::function<QByteArray(quint32 at)>> blobs;
    bool cut = false;
};

QByteArray laid(Layout layout)
{
    QByteArray values, blobs;
    const quint32 valuesAt = 8;
    std::vector<std::vector<quint32>> valueAt(layout.directories.size());
    for (size_t d = 0; d < layout.directories.size(); ++d) {
        std::vector<Field> &fields = layout.directories[d].fields;
        std::stable_sort(fields.begin(), fields.end(),
                         [](const Field &a, const Field &b) { return a.tag < b.tag; });
        for (const Field &field : fields) {
            valueAt[d].push_back(valuesAt + quint32(values.size()));
            if (field.value.size() > 4) {
                values += field.value;
                if (values.size() % 2)
                    values += '\0';
            }
        }
    }
    std::vector<quint32> blobAtOffset;
    for (const auto &blob : layout.blobs) {
        const quint32 at = valuesAt + quint32(values.size() + blobs.size());
        blobAtOffset.push_back(at);
        blobs += blob(at);
        if (blobs.size() % 2)
            blobs += '\0';
    }
    std::vector<quint32> directoryAt;
    quint32 at = valuesAt + quint32(values.size() + blobs.size());
    for (const Directory &directory : layout.directories) {
        directoryAt.push_back(at);
        at += quint32(2 + 12 * directory.fields.size() + 4);
    }
    QByteArray tiff = QByteArray("II*\0", 4) + le32(directoryAt.front()) + values + blobs;
    for (size_t d = 0; d < layout.directories.size(); ++d) {
        const Directory &directory = layout.directories[d];
        tiff += le16(quint16(directory.fields.size()));
        for (size_t f = 0; f < directory.fields.size(); ++f) {
            const Field &field = directory.fields[f];
            QByteArray value = field.value;
            if (field.directory >= 0)
                value = field.type == 3 || field.type == 8
                            ? le16(quint16(directoryAt[size_t(field.directory)]))
                            : le32(directoryAt[size_t(field.directory)]);
            else if (field.blob >= 0)
                value = le32(blobAtOffset[size_t(field.blob)]);
            else if (value.size() > 4)
                value = le32(valueAt[d][f]);
            tiff += le16(field.tag) + le16(field.type) + le32(field.count) + value.leftJustified(4, '\0');
        }
        tiff += le32(directory.next >= 0 ? directoryAt[size_t(directory.next)] : directory.nextAt);
    }
    if (layout.cut)
        tiff.chop(4);
    return tiff;
}

// A page of 64 by 64 grey pixels made by "Bench Cam" (the pixels the
// layout's first blob), as tagged() of the other pictures tags it.
std::vector<Field> pageFields()
{
    return {long32(256, 64), long32(257, 64),         short16(258, 8),      short16(259, 1),
            short16(262, 1), ascii(271, "Bench Cam"), blobAt(273, 0),       short16(274, 6),
            short16(277, 1), long32(278, 64),         long32(279, 64 * 64), ascii(315, "Ann")};
}
QByteArray pixels(quint32)
{
    return QByteArray(64 * 64, char(0x80));
}

// The EXIF directory's tags the bench looks for.
std::vector<Field> exifFields()
{
    return {rationals(33434, {{1, 250}}), ascii(36867, "2020:01:02 03:04:05")};
}
std::vector<Field> gpsFields()
{
    return {byte(0, QByteArray("\2\3\0\0", 4)), ascii(1, "N"), rationals(2, {{48, 1}, {51, 1}, {2400, 100}}),
            ascii(3, "E"), rationals(4, {{2, 1}, {21, 1}, {700, 100}})};
}

// A page whose EXIF (34665), GPS (34853) or SubIFDs (330) pointer is of
// `type`; the sub-page names the EXIF directory.
QByteArray pointerTyped(quint16 tag, quint16 type)
{
    Layout layout;
    layout.blobs = {pixels};
    Directory page{pageFields()};
    const int exif = 1;
    layout.directories = {page, {exifFields()}};
    if (tag == 330) {
        layout.directories.push_back({{long32(256, 16), long32(257, 16), pointer(34665, 4, exif)}});
        layout.directories[0].fields.push_back(pointer(330, type, 2));
    } else {
        layout.directories[0].fields.push_back(pointer(34665, tag == 34665 ? type : 4, exif));
    }
    if (tag == 34853) {
        layout.directories.push_back({gpsFields()});
        layout.directories[0].fields.push_back(pointer(34853, type, 2));
    }
    return laid(layout);
}

// A page whose EXIF directory is reached only through tag 400
// (GlobalParametersIFD).
QByteArray globalParameters()
{
    Layout layout;
    layout.blobs = {pixels};
    layout.directories = {{pageFields()}, {exifFields()}};
    layout.directories[0].fields.push_back(pointer(400, 4, 1));
    return laid(layout);
}

// A page whose EXIF directory lies last in the file and, when `cut`, lacks
// its next offset; its next offset is `next` otherwise.
QByteArray exifLast(bool cut, quint32 next = 0)
{
    Layout layout;
    layout.blobs = {pixels};
    layout.directories = {{pageFields()}, {exifFields(), -1, next}};
    layout.directories[0].fields.push_back(pointer(34665, 4, 1));
    layout.cut = cut;
    return laid(layout);
}

// exifLast() with its EXIF directory's next offset starting a chain of
// `count` directories of one entry each.
QByteArray exifChained(int count)
{
    QByteArray tiff = exifLast(false, quint32(exifLast(false).size()));
    docmaker::HandTiff chain;
    for (int i = 0; i < count; ++i)
        chain.directory({{305, 2, 4, docmaker::HandTiff::text("abc")}},
                        i + 1 < count ? quint32(tiff.size()) + chain.size() - 4 + 18 : 0);
    return tiff + chain.bytes().sliced(4);
}

// A page with an EXIF directory, followed by `count` directories of one
// entry 16 KB apart, chained in turn over `regions` regions of the file.
QByteArray inRegions(int count, int regions)
{
    constexpr quint32 apart = 16 * 1024;
    const auto page = [](quint32 next) {
        Layout layout;
        layout.blobs = {pixels};
        layout.directories = {{pageFields(), -1, next}, {exifFields()}};
        layout.directories[0].fields.push_back(pointer(34665, 4, 1));
        return laid(layout);
    };
    const quint32 base = (quint32(page(0).size()) + apart - 1) / apart * apart;
    const quint32 perRegion = quint32((count + regions - 1) / regions);
    const auto at = [&](int i) {
        return base + quint32(i % regions) * perRegion * apart + quint32(i / regions) * apart;
    };
    QByteArray tiff = page(base);
    tiff.resize(qsizetype(base) + qsizetype(regions) * perRegion * apart, '\0');
    for (int i = 0; i < count; ++i) {
        docmaker::HandTiff directory;
        directory.directory({{305, 2, 4, docmaker::HandTiff::text("abc")}}, i + 1 < count ? at(i + 1) : 0);
        tiff.replace(at(i), 18, directory.bytes().sliced(4));
    }
    return tiff;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of 640 by 480 pixels with the EXIF data and EXIF directory
// exiftool writes.
bool exifPicture(const QString &path, const char *format)
{
    return docmaker::makeImage(path, 640, 480, Qt::darkCyan, format) &&
           benchsupport::tool(QStringLiteral("exiftool"),
                              {"-overwrite_original", "-Make=Bench Cam", "-Artist=Ann", "-Orientation#=6",
                               "-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/250", path})
               .contains("1 image files updated");
}

// Where the JPEG segment starting at `at` ends.
qsizetype segmentEnd(const QByteArray &jpeg, qsizetype at)
{
    return at + 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
}

// The JPEG at `path` with `part` put after its segment of `marker`.
bool withAfter(const QString &path, quint8 marker, const QByteArray &part)
{
    QByteArray jpeg = bytesOf(path);
    for (qsizetype at = 2; at + 4 <= jpeg.size(); at = segmentEnd(jpeg, at))
        if (quint8(jpeg[at]) == 0xFF && quint8(jpeg[at + 1]) == marker)
            return docmaker::writeBytes(path, jpeg.insert(segmentEnd(jpeg, at), part));
    return false;
}

// The PNG at `path` with its EXIF chunk after its end chunk.
bool exifAfterEnd(const QString &path)
{
    const QByteArray moved = docmaker::pngWithExifLast(bytesOf(path), true);
    return !moved.isEmpty() && docmaker::writeBytes(path, moved);
}

// A camera's picture: a gradient with sensor-like noise.
QImage cameraImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 noise = random.generate();
            line[x] = qRgb(40 + 160 * x / width + int(noise & 15),
                           60 + 140 * y / height + int(noise >> 4 & 15), 120 + int(noise >> 8 & 31));
        }
    }
    // 300 dpi, as many cameras say.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    return image;
}

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// A maker note as cameras keep one: a directory of settings, and a block of
// their own data of `size` bytes, its offset counted from the TIFF header.
QByteArray makerNote(quint32 at, int size)
{
    docmaker::HandTiff note;
    std::vector<docmaker::HandTiff::Entry> entries;
    for (quint16 tag = 1; tag <= 40; ++tag)
        entries.push_back({tag, 3, 1, quint32(tag * 7)});
    entries.push_back({0x4000, 7, quint32(size), at + 2 + 12 * 41 + 4});
    note.directory(entries, 0);
    QByteArray data(size, '\0');
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return note.bytes().sliced(4) + data;
}

// The EXIF segment of a camera picture of `width` by `height` pixels with
// `thumbnail`.
QByteArray cameraExif(int width, int height, const QByteArray &thumbnail)
{
    Layout layout;
    enum { Page, Exif, Interop, Gps, Thumbnail };
    layout.blobs = {[](quint32 at) { return makerNote(at, 40 * 1024); },
                    [thumbnail](quint32) { return thumbnail; }};
    const Field dpi = rationals(282, {{300, 1}}), dpiY = rationals(283, {{300, 1}});
    layout.directories = {
        {{ascii(271, "Bench Cam"), ascii(272, "BC-24 Mark II"), short16(274, 1), dpi, dpiY, short16(296, 2),
          ascii(305, "Firmware 1.2.0"), ascii(306, "2024:05:17 14:03:22"), ascii(315, "Ann"), short16(531, 2),
          ascii(33432, "Ann"), pointer(34665, 4, Exif), pointer(34853, 4, Gps)},
         Thumbnail},
        {{rationals(33434, {{1, 250}}),
          rationals(33437, {{56, 10}}),
          short16(34850, 3),
          short16(34855, 200),
          undefined(36864, "0232"),
          ascii(36867, "2024:05:17 14:03:22"),
          ascii(36868, "2024:05:17 14:03:22"),
          ascii(36880, "+02:00"),
          undefined(37121, QByteArray("\1\2\3\0", 4)),
          rationals(37377, {{7965784, 1000000}}, 10),
          rationals(37378, {{4970854, 1000000}}),
          rationals(37380, {{0, 3}}, 10),
          rationals(37381, {{30, 10}}),
          short16(37383, 5),
          short16(37385, 16),
          rationals(37386, {{35, 1}}),
          blobAt(37500, 0),
          undefined(37510, QByteArray("ASCII\0\0\0", 8) + QByteArray(64, ' ')),
          ascii(37520, "42"),
          ascii(37521, "42"),
          undefined(40960, "0100"),
          short16(40961, 1),
          long32(40962, quint32(width)),
          long32(40963, quint32(height)),
          pointer(40965, 4, Interop),
          rationals(41486, {{6000000, 359}}),
          rationals(41487, {{4000000, 240}}),
          short16(41488, 3),
          short16(41495, 2),
          undefined(41728, "\3"),
          undefined(41729, "\1"),
          short16(41985, 0),
          short16(41986, 0),
          short16(41987, 0),
          short16(41990, 0),
          ascii(42033, "0123456789"),
          rationals(42034, {{24, 1}, {70, 1}, {28, 10}, {28, 10}}),
          ascii(42036, "BC 24-70mm F2.8")}},
        {{ascii(1, "R98"), undefined(2, "0100")}},
        {{byte(0, QByteArray("\2\3\0\0", 4)), ascii(1, "N"), rationals(2, {{48, 1}, {51, 1}, {2400, 100}}),
          ascii(3, "E"), rationals(4, {{2, 1}, {21, 1}, {700, 100}}), byte(5, QByteArray(1, '\0')),
          rationals(6, {{1234, 10}}), rationals(7, {{12, 1}, {3, 1}, {22, 1}}), ascii(29, "2024:05:17")}},
        {{short16(259, 6), dpi, dpiY, short16(296, 2), blobAt(513, 1),
          long32(514, quint32(thumbnail.size()))}}};
    const QByteArray tiff = laid(layout);
    QByteArray segment("\xFF\xE1\0\0Exif\0\0", 10);
    qToBigEndian<quint16>(quint16(2 + 6 + tiff.size()), segment.data() + 2);
    return segment + tiff;
}

bool cameraJpeg(const QString &path, int width, int height)
{
    const QImage image = cameraImage(width, height);
    const QByteArray thumbnail = jpegOf(image.scaled(160, 120), 75);
    QByteArray jpeg = jpegOf(image, 92);
    const QByteArray exif = cameraExif(width, height, thumbnail);
    return !jpeg.isEmpty() && exif.size() <= 65537 && docmaker::writeBytes(path, jpeg.insert(2, exif));
}

// The EXIF data of `from` written by exiftool into `path`.
bool exifFrom(const QString &from, const QString &path)
{
    return benchsupport::tool(QStringLiteral("exiftool"),
                              {"-overwrite_original", "-TagsFromFile", from, "-exif:all", path})
        .contains("1 image files updated");
}

// Makes each of `pictures` in `dir` that is not there yet, in their order.
QStringList
makeEach(const QString &dir,
         const std::vector<std::pair<const char *, std::function<bool(const QString &)>>> &pictures,
         bool &made)
{
    QStringList names;
    made = true;
    for (const auto &[name, make] : pictures) {
        const QString path = QDir(dir).filePath(name);
        made = made && (QFile::exists(path) || make(path) || (QFile::remove(path) && false));
        names << name;
    }
    return names;
}
} // namespace

QStringList makeShapes(const QString &dir, bool &made)
{
    const auto bytes = [](const std::function<QByteArray()> &shape) {
        return [shape](const QString &path) { return docmaker::writeBytes(path, shape()); };
    };
    // APP2 segments of 64 KB of data no reader knows.
    const QByteArray app2 = QByteArray("\xFF\xE2\xFF\xFF"
                                       "BenchData",
                                       13)
                                .leftJustified(65537, '\0');
    return makeEach(dir,
                    {{"shortexif.tif", bytes([] { return pointerTyped(34665, 3); })},
                     {"sshortexif.tif", bytes([] { return pointerTyped(34665, 8); })},
                     {"shortgps.tif", bytes([] { return pointerTyped(34853, 3); })},
                     {"sshortgps.tif", bytes([] { return pointerTyped(34853, 8); })},
                     {"shortsubifd.tif", bytes([] { return pointerTyped(330, 3); })},
                     {"sshortsubifd.tif", bytes([] { return pointerTyped(330, 8); })},
                     {"globalifd.tif", bytes(globalParameters)},
                     {"trailexif.png",
                      [](const QString &path) { return exifPicture(path, "PNG") && exifAfterEnd(path); }},
                     {"stray.jpg",
                      [](const QString &path) {
                          return exifPicture(path, "JPEG") && withAfter(path, 0xE0, QByteArray(10, '\0'));
                      }},
                     {"cutexif.tif", bytes([] { return exifLast(true); })},
                     {"exifchain.tif", bytes([] { return exifChained(1100000); })},
                     {"app2.jpg",
                      [app2](const QString &path) {
                          return exifPicture(path, "JPEG") && withAfter(path, 0xE1, app2.repeated(1100));
                      }},
                     {"regions5.tif", bytes([] { return inRegions(20000, 5); })},
                     {"regions4.tif", bytes([] { return inRegions(20000, 4); })}},
                    made);
}

QStringList makeCameraPictures(const QString &dir, bool &made)
{
    const auto jpeg = [](int width, int height) {
        return [width, height](const QString &path) { return cameraJpeg(path, width, height); };
    };
    const QString exifOf = QDir(dir).filePath("camera12.jpg");
    return makeEach(dir,
                    {{"camera12.jpg", jpeg(4000, 3000)},
                     {"camera16.jpg", jpeg(4608, 3456)},
                     {"camera24.jpg", jpeg(6000, 4000)},
                     {"camera.tif",
                      [exifOf](const QString &path) {
                          docmaker::TiffPageSpec page;
                          page.width = 3000;
                          page.height = 2000;
                          page.compression = COMPRESSION_NONE;
                          page.rowsPerStrip = 16;
                          page.colour = QColor(90, 120, 150);
                          // libtiff writes a BigTIFF, which exiftool does not write
                          // into; a camera's is a classic TIFF.
                          const QString big = path + ".big";
                          const bool made = docmaker::makeTiff(big, {page});
                          benchsupport::tool(QStringLiteral("tiffcp"), {"-L", big, path});
                          return made && QFile::remove(big) && exifFrom(exifOf, path);
                      }},
                     {"camera.png",
                      [exifOf](const QString &path) {
                          return cameraImage(2000, 1500).save(path, "PNG") && exifFrom(exifOf, path);
                      }}},
                    made);
}

} // namespace exifpictures
