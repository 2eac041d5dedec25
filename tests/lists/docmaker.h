#pragma once
// Documents made on the fly for the list and preview tests and the benchmark:
// PDFs through libqpdf, encrypted ones through the qpdf program, TIFFs through
// libtiff, PNG and JPEG through Qt, damaged files as bytes.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "support/testsupport.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace docmaker
{

struct PdfMeta {
    QString title, subject, keywords, author, creator;
};

// A PDF of `pages` pages of width x height points; page n shows n filled
// squares in a colour of its own, so renderings of two pages differ.
inline bool makePdf(const QString &path, int pages, const PdfMeta &meta = {}, double width = 612,
                    double height = 792)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pagesHelper(pdf);
        for (int n = 1; n <= pages; ++n) {
            std::string content = "0 0 1 rg\n";
            content += std::to_string((n * 37) % 100 / 100.0) + " 0.2 0.6 rg\n";
            for (int i = 0; i < std::min(n, 20); ++i)
                content += std::to_string(10 + 25 * i) + " 10 20 20 re f\n";
            auto stream = QPDFObjectHandle::newStream(&pdf, content);
            auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>");
            page.replaceKey("/MediaBox",
                            QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
            page.replaceKey("/Contents", stream);
            pagesHelper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        const auto put = [&](const char *key, const QString &value) {
            if (!value.isEmpty())
                info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toStdString()));
        };
        put("/Title", meta.title);
        put("/Subject", meta.subject);
        put("/Keywords", meta.keywords);
        put("/Author", meta.author);
        put("/Creator", meta.creator);
        pdf.getTrailer().replaceKey("/Info", info);
        // The writer keeps the name, not a copy of it.
        const QByteArray writtenName = QFile::encodeName(path);
        QPDFWriter writer(pdf, writtenName.constData());
        writer.setStaticID(true);
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Encrypts `in` into `out` with the qpdf program. bits: 128 (AES) or 256 (AES).
// The passwords go through an argument file, not the command line.
inline bool encryptPdf(const QString &in, const QString &out, const QString &user, const QString &owner,
                       int bits)
{
    return testsupport::encryptWithQpdf(in, out, user, owner, bits,
                                        bits == 128 ? QStringList{"--use-aes=y"} : QStringList{});
}

// A PDF whose one page holds `megabytes` of path operators that never paint:
// a few hundred kilobytes on disk, a renderer's memory and minutes of time.
inline QByteArray pathBombPdf(int megabytes)
{
    static QMap<int, QByteArray> made;
    if (made.contains(megabytes))
        return made[megabytes];
    QByteArray content = "10 10 m 20 20 l 30 10 l h\n";
    while (content.size() < megabytes * 1024 * 1024)
        content += content;
    content += "f\n";
    const QByteArray zlib = qCompress(content, 1).mid(4); // a zlib stream without Qt's length
    content.clear();
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray &body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(zlib.size()) + " /Filter /FlateDecode >>\nstream\n" + zlib +
           "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    made[megabytes] = pdf;
    return pdf;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A classic little-endian TIFF put together by hand, for the files no
// library writes: directories chained by the thousand, directories that
// lead back to themselves.
class HandTiff
{
public:
    struct Entry {
        quint16 tag;
        quint16 type; // 2 text, 4 LONG
        quint32 count;
        quint32 value; // the value, when it fits, else its offset
    };

    HandTiff() : m_bytes("II*\0", 4) {}

    const QByteArray &bytes() const { return m_bytes; }
    quint32 size() const { return quint32(m_bytes.size()); }
    void append(const QByteArray &bytes) { m_bytes += bytes; }
    void u16(quint16 v) { m_bytes.append(char(v & 0xFF)).append(char(v >> 8)); }
    void u32(quint32 v)
    {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    }
    // A directory of `entries`, then the offset of the next one (0: none).
    void directory(const std::vector<Entry> &entries, quint32 next)
    {
        u16(quint16(entries.size()));
        for (const Entry &entry : entries) {
            u16(entry.tag);
            u16(entry.type);
            u32(entry.count);
            u32(entry.value);
        }
        u32(next);
    }
    // Up to four bytes of text as an entry holds them.
    static quint32 text(const char *four)
    {
        char bytes[4] = {};
        std::memcpy(bytes, four, std::min<size_t>(4, std::strlen(four) + 1));
        return quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 | quint32(quint8(bytes[2])) << 16 |
               quint32(quint8(bytes[3])) << 24;
    }

private:
    QByteArray m_bytes;
};

// A TIFF page of 16 by 16 grey pixels whose EXIF directory names the first
// directory as its own EXIF directory: exiftool copying its EXIF data takes
// more and more memory for as long as it may.
inline QByteArray exifLoopingBackTiff()
{
    HandTiff tiff;
    const quint32 first = 8, exif = first + 2 + 10 * 12 + 4, pixels = exif + 2 + 2 * 12 + 4;
    tiff.u32(first);
    tiff.directory({{256, 4, 1, 16},
                    {257, 4, 1, 16},
                    {258, 4, 1, 8},
                    {259, 4, 1, 1},
                    {262, 4, 1, 1},
                    {273, 4, 1, pixels},
                    {277, 4, 1, 1},
                    {278, 4, 1, 16},
                    {279, 4, 1, 256},
                    {34665, 4, 1, exif}},
                   0);
    tiff.directory({{33434, 4, 1, 1}, {34665, 4, 1, first}}, 0);
    tiff.append(QByteArray(256, char(0x80)));
    return tiff.bytes();
}

struct TiffPageSpec {
    int width = 64;
    int height = 48;
    bool tiled = false;
    int tileSide = 16;
    int bitsPerSample = 8;   // 1, 8 or 16
    int samplesPerPixel = 3; // 1 (grey) or 3 (RGB) or 4 (RGBA)
    uint16_t compression = COMPRESSION_LZW;
    uint32_t rowsPerStrip = 8; // strips only
    uint16_t photometric = 0;  // 0: grey or RGB by the samples
    bool separate = false;     // each sample in a plane of its own (8-bit strips only)
    QColor colour = Qt::red;   // fill; grey pages use its lightness
    QString documentName = {};
    QString description = {};
    float xResolution = 0; // 0: no resolution tags
    uint16_t resolutionUnit = RESUNIT_INCH;
    QString copyright = {};
};

namespace detail
{
inline void fillRow(const TiffPageSpec &s, std::vector<uint8_t> &row, int width)
{
    const int bytesPerSample = s.bitsPerSample == 16 ? 2 : 1;
    if (s.bitsPerSample == 1) {
        row.assign(size_t((width + 7) / 8), s.colour.lightness() > 127 ? 0xff : 0x00);
        return;
    }
    row.assign(size_t(width) * s.samplesPerPixel * bytesPerSample, 0);
    const int values[4] = {s.colour.red(), s.colour.green(), s.colour.blue(), 255};
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < s.samplesPerPixel; ++c) {
            const int v = s.samplesPerPixel == 1 ? s.colour.lightness() : values[c];
            const size_t at = (size_t(x) * s.samplesPerPixel + size_t(c)) * bytesPerSample;
            if (bytesPerSample == 2) {
                const uint16_t wide = uint16_t(v * 257);
                std::memcpy(&row[at], &wide, 2);
            } else {
                row[at] = uint8_t(v);
            }
        }
}
} // namespace detail

// A TIFF with one image per page description, written through libtiff.
inline bool makeTiff(const QString &path, const std::vector<TiffPageSpec> &pages)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w8");
    if (!tif)
        return false;
    bool ok = true;
    for (const TiffPageSpec &s : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bitsPerSample));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.bitsPerSample == 1 ? 1 : s.samplesPerPixel));
        uint16_t photometric =
            s.samplesPerPixel >= 3 && s.bitsPerSample != 1 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        if (s.photometric)
            photometric = s.photometric;
        if (s.compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_RGB)
            photometric = PHOTOMETRIC_YCBCR;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        if (s.samplesPerPixel == 4) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        if (s.compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, pages.size() > 1 ? FILETYPE_PAGE : 0);
        if (!s.documentName.isEmpty())
            TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, s.documentName.toUtf8().constData());
        if (!s.description.isEmpty())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description.toUtf8().constData());
        if (s.xResolution > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xResolution);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.xResolution);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
        }
        if (!s.copyright.isEmpty())
            TIFFSetField(tif, TIFFTAG_COPYRIGHT, s.copyright.toUtf8().constData());
        std::vector<uint8_t> row;
        detail::fillRow(s, row, s.width);
        if (s.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(s.tileSide));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(s.tileSide));
            std::vector<uint8_t> tileRow;
            detail::fillRow(s, tileRow, s.tileSide);
            std::vector<uint8_t> tile;
            for (int r = 0; r < s.tileSide; ++r)
                tile.insert(tile.end(), tileRow.begin(), tileRow.end());
            for (int y = 0; ok && y < s.height; y += s.tileSide)
                for (int x = 0; ok && x < s.width; x += s.tileSide)
                    ok = TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, 0) >= 0;
        } else if (s.separate) {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
            for (int p = 0; ok && p < s.samplesPerPixel; ++p) {
                std::vector<uint8_t> plane(size_t(s.width));
                for (int x = 0; x < s.width; ++x)
                    plane[size_t(x)] = row[size_t(x) * s.samplesPerPixel + size_t(p)];
                for (int y = 0; ok && y < s.height; ++y)
                    ok = TIFFWriteScanline(tif, plane.data(), uint32_t(y), uint16_t(p)) >= 0;
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
            for (int y = 0; ok && y < s.height; ++y)
                ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

inline bool makeImage(const QString &path, int width, int height, const QColor &colour, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format);
}

// A PNG whose header declares width x height pixels; the pixel data is a token
// that no decoder gets far into.
inline QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::blue);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "PNG");
    }
    // The IHDR chunk starts at byte 8: length(4) "IHDR"(4) width(4) height(4) ...
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put32(16, width);
    put32(20, height);
    // Fix the chunk's CRC so that readers trust the header.
    const QByteArray chunk = bytes.mid(12, 17);
    quint32 crc = 0xffffffffu;
    for (unsigned char c : chunk) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, crc ^ 0xffffffffu);
    return bytes;
}

// A TIFF header and one directory declaring width x height pixels of 8-bit
// RGB, uncompressed, whose strips point past the end of the file. `samples`
// above 3 declares further samples per pixel; `separate` stores each sample in
// a plane of its own, one strip per plane.
inline QByteArray tiffDeclaring(quint32 width, quint32 height, quint16 samples = 3, bool separate = false)
{
    QByteArray b;
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xffff));
        u16(quint16(v >> 16));
    };
    b.append("II");
    u16(42);
    u32(8);
    const quint16 entries = separate ? 10 : 9;
    u16(entries);
    const quint32 strips = separate ? samples : 1;
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    const quint32 bitsAt = 8 + 2 + entries * 12 + 4;
    const quint32 offsetsAt = bitsAt + 2 * samples;
    const quint32 countsAt = offsetsAt + 4 * strips;
    const quint32 dataAt = countsAt + 4 * strips;
    // One value fits in the entry itself; more are stored after the directory.
    const quint32 stripBytes = width * (separate ? 1 : samples); // far more than the file holds
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, samples, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, strips == 1 ? dataAt : offsetsAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, height);
    entry(279, 4, strips, strips == 1 ? stripBytes : countsAt);
    if (separate)
        entry(284, 3, 1, 2);
    u32(0);
    for (quint16 i = 0; i < samples; ++i)
        u16(8);
    for (quint32 i = 0; strips > 1 && i < strips; ++i)
        u32(dataAt);
    for (quint32 i = 0; strips > 1 && i < strips; ++i)
        u32(stripBytes);
    b.append(QByteArray(64, '\x7f'));
    return b;
}

// A grey 16-pixel-wide page of one row per strip, every strip 16 bytes of
// plain samples: each at a place of its own, or all at the same place.
inline QByteArray greyStrips(quint32 strips, bool shared)
{
    QByteArray b;
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xffff));
        u16(quint16(v >> 16));
    };
    const quint16 entries = 8;
    const quint32 offsetsAt = 8 + 2 + entries * 12 + 4;
    const quint32 countsAt = offsetsAt + 4 * strips;
    const quint32 dataAt = countsAt + 4 * strips;
    b.append("II");
    u16(42);
    u32(8);
    u16(entries);
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    entry(256, 4, 1, 16);             // width
    entry(257, 4, 1, strips);         // height
    entry(258, 3, 1, 8);              // bits per sample
    entry(259, 3, 1, 1);              // no compression
    entry(262, 3, 1, 1);              // black is zero
    entry(273, 4, strips, offsetsAt); // strip offsets
    entry(278, 4, 1, 1);              // rows per strip
    entry(279, 4, strips, countsAt);  // strip byte counts
    u32(0);
    for (quint32 i = 0; i < strips; ++i)
        u32(shared ? dataAt : dataAt + 16 * i);
    for (quint32 i = 0; i < strips; ++i)
        u32(16);
    b.append(QByteArray(int(16 * (shared ? 1 : strips)), '\x80'));
    return b;
}

// A picture of `width` by `height` pixels that no encoder can make smaller.
inline QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(1);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), width);
    return image;
}

// A PNG's chunks after its signature, each whole: length, type, data and
// checksum.
inline QList<QByteArray> pngChunks(const QByteArray &png)
{
    QList<QByteArray> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype whole = 12 + qFromBigEndian<quint32>(png.constData() + at);
        chunks.append(png.mid(at, whole));
        at += whole;
    }
    return chunks;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data + QByteArray(4, '\0');
    const QByteArrayView typed = QByteArrayView(chunk).sliced(4, 4 + data.size());
    const uLong sum = crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()));
    qToBigEndian<quint32>(quint32(sum), chunk.data() + chunk.size() - 4);
    return chunk;
}

inline QByteArray pngOf(const QList<QByteArray> &chunks)
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunks.join();
}

inline bool isPngChunk(const QByteArray &chunk, const char *type)
{
    return chunk.mid(4, 4) == type;
}

// `png` with its EXIF chunk after its picture's data, just before its end
// chunk, or after it (where exiftool reads it as the picture's trailer).
inline QByteArray pngWithExifLast(const QByteArray &png, bool afterEnd = false)
{
    QList<QByteArray> chunks = pngChunks(png);
    const auto exif = std::find_if(chunks.begin(), chunks.end(),
                                   [](const QByteArray &chunk) { return isPngChunk(chunk, "eXIf"); });
    if (exif == chunks.end() || !isPngChunk(chunks.last(), "IEND"))
        return {};
    const QByteArray moved = *exif;
    chunks.erase(exif);
    chunks.insert(afterEnd ? chunks.size() : chunks.size() - 1, moved);
    return pngOf(chunks);
}

// `png` with its EXIF data in a text chunk, as a raw profile (in hex, after
// the header of a JPEG's EXIF segment), as older editors keep it, not in an
// EXIF chunk.
inline QByteArray pngWithExifAsRawProfile(const QByteArray &png)
{
    QList<QByteArray> chunks = pngChunks(png);
    const auto exif = std::find_if(chunks.begin(), chunks.end(),
                                   [](const QByteArray &chunk) { return isPngChunk(chunk, "eXIf"); });
    if (exif == chunks.end())
        return {};
    const QByteArray data = QByteArray("Exif\0\0", 6) + exif->sliced(8).chopped(4);
    *exif = pngChunk("tEXt", QByteArray("Raw profile type exif\0\nexif\n", 28) +
                                 QByteArray::number(data.size()) + '\n' + data.toHex() + '\n');
    return pngOf(chunks);
}

// `png` with its picture's data in one chunk (libpng writes 8 KB chunks).
inline QByteArray pngWithPictureDataInOneChunk(const QByteArray &png)
{
    QList<QByteArray> chunks = pngChunks(png);
    QByteArray data;
    qsizetype first = -1;
    for (qsizetype i = 0; i < chunks.size();) {
        if (!isPngChunk(chunks[i], "IDAT")) {
            ++i;
            continue;
        }
        first = first < 0 ? i : first;
        data += chunks.takeAt(i).sliced(8).chopped(4);
    }
    if (first < 0)
        return {};
    chunks.insert(first, pngChunk("IDAT", data));
    return pngOf(chunks);
}

// `png` with `count` empty chunks of picture data before its first one.
inline QByteArray pngWithEmptyPictureChunks(const QByteArray &png, int count)
{
    QList<QByteArray> chunks = pngChunks(png);
    const auto first = std::find_if(chunks.begin(), chunks.end(),
                                    [](const QByteArray &chunk) { return isPngChunk(chunk, "IDAT"); });
    if (first == chunks.end())
        return {};
    chunks.insert(first, pngChunk("IDAT", {}).repeated(count));
    return pngOf(chunks);
}

// Where a classic little-endian TIFF names the directory after the last of
// its chain of pages; -1 where it is not one.
inline qsizetype tiffLastNext(const QByteArray &tiff)
{
    if (!tiff.startsWith(QByteArray("II*\0", 4)))
        return -1;
    qsizetype next = 4;
    for (int pages = 0; pages < 1000; ++pages) {
        const quint32 at = qFromLittleEndian<quint32>(tiff.constData() + next);
        if (at == 0)
            return next;
        if (qsizetype(at) + 2 > tiff.size())
            return -1;
        next = at + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + at);
        if (next + 4 > tiff.size())
            return -1;
    }
    return -1;
}

// A classic little-endian TIFF with `count` directories of one entry after
// its pages, each laid before the one it follows.
inline QByteArray tiffWithDirectoriesLaidBackward(QByteArray tiff, int count)
{
    const qsizetype next = tiffLastNext(tiff);
    if (next < 0 || count < 1)
        return {};
    if (tiff.size() % 2)
        tiff.append('\0');
    const quint32 base = quint32(tiff.size()), size = 2 + 12 + 4;
    HandTiff chain;
    for (int i = 0; i < count; ++i)
        chain.directory({{305, 2, 4, HandTiff::text("abc")}}, i > 0 ? base + size * (i - 1) : 0);
    qToLittleEndian<quint32>(base + size * (count - 1), tiff.data() + next);
    return tiff + chain.bytes().sliced(4);
}

// A classic little-endian TIFF with `count` values of 8 bytes after its
// pages, laid in turn in two places `apart` bytes apart, in directories of
// 6,000 entries at most (of tags no reader knows) chained after its pages.
inline QByteArray tiffWithValuesApart(QByteArray tiff, int count, quint32 apart)
{
    const qsizetype next = tiffLastNext(tiff);
    const quint32 each = quint32(count / 2 + 1) * 8;
    if (next < 0 || count < 1 || each > apart)
        return {};
    if (tiff.size() % 2)
        tiff.append('\0');
    constexpr int most = 6000;
    const quint32 here = quint32(tiff.size()), there = here + apart, directories = there + each;
    HandTiff values;
    values.append(QByteArray("a value").append('\0').repeated(count / 2 + 1).leftJustified(apart, '\0'));
    values.append(QByteArray("b value").append('\0').repeated(count / 2 + 1));
    for (int first = 0; first < count; first += most) {
        std::vector<HandTiff::Entry> entries;
        for (int i = first; i < std::min(count, first + most); ++i)
            entries.push_back(
                {quint16(53248 + i - first), 2, 8, (i % 2 ? there : here) + 8 * quint32(i / 2)});
        const quint32 size = quint32(2 + 12 * entries.size() + 4);
        values.directory(entries, first + most < count ? here - 4 + values.size() + size : 0);
    }
    qToLittleEndian<quint32>(directories, tiff.data() + next);
    return tiff + values.bytes().sliced(4);
}

// The entries of the first directory of a classic little-endian TIFF, and
// the offset of the next; none where it is not one.
inline std::vector<HandTiff::Entry> tiffFirstEntries(const QByteArray &tiff, quint32 *next = nullptr)
{
    if (!tiff.startsWith(QByteArray("II*\0", 4)) || tiff.size() < 8)
        return {};
    const quint32 first = qFromLittleEndian<quint32>(tiff.constData() + 4);
    if (qsizetype(first) + 2 > tiff.size())
        return {};
    const quint16 count = qFromLittleEndian<quint16>(tiff.constData() + first);
    if (qsizetype(first) + 2 + 12 * count + 4 > tiff.size())
        return {};
    std::vector<HandTiff::Entry> entries;
    for (int i = 0; i < count; ++i) {
        const char *entry = tiff.constData() + first + 2 + 12 * i;
        entries.push_back({qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                           qFromLittleEndian<quint32>(entry + 4), qFromLittleEndian<quint32>(entry + 8)});
    }
    if (next)
        *next = qFromLittleEndian<quint32>(tiff.constData() + first + 2 + 12 * count);
    return entries;
}

// `tiff` (classic, little-endian) with its first directory laid again at its
// end as `entries`, chained on to `next`.
inline QByteArray tiffWithFirstDirectory(QByteArray tiff, std::vector<HandTiff::Entry> entries, quint32 next)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HandTiff::Entry &a, const HandTiff::Entry &b) { return a.tag < b.tag; });
    if (tiff.size() % 2)
        tiff.append('\0');
    HandTiff directory;
    directory.directory(entries, next);
    qToLittleEndian<quint32>(quint32(tiff.size()), tiff.data() + 4);
    return tiff + directory.bytes().sliced(4);
}

// `tiff` (classic, little-endian) with an entry of `tag` added to its first
// directory, its value of `count` numbers of `type` laid after the pages.
inline QByteArray tiffWithValue(QByteArray tiff, quint16 tag, quint16 type, quint32 count,
                                const QByteArray &value)
{
    quint32 next = 0;
    std::vector<HandTiff::Entry> entries = tiffFirstEntries(tiff, &next);
    if (entries.empty())
        return {};
    if (tiff.size() % 2)
        tiff.append('\0');
    entries.push_back({tag, type, count, quint32(tiff.size())});
    return tiffWithFirstDirectory(tiff + value, entries, next);
}

// An image editor's layers as it keeps them in a TIFF (ImageSourceData),
// `size` bytes.
inline QByteArray editorLayers(qint64 size)
{
    QByteArray layers("Adobe Photoshop Document Data Block\0MIB8ryaL", 44);
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(size - 48), length.data());
    return (layers + length).leftJustified(size, '\0');
}

// A colour profile of `size` bytes, most of them in a tag of its own.
inline QByteArray colourProfile(qint64 size)
{
    QByteArray profile(size, '\0');
    char *p = profile.data();
    qToBigEndian<quint32>(quint32(size), p);
    std::memcpy(p + 4, "lcms", 4);
    qToBigEndian<quint32>(0x02100000, p + 8);
    std::memcpy(p + 12, "mntrRGB XYZ ", 12);
    std::memcpy(p + 36, "acsp", 4);
    qToBigEndian<quint32>(1, p + 128);
    std::memcpy(p + 132, "zzzz", 4);
    qToBigEndian<quint32>(144, p + 136);
    qToBigEndian<quint32>(quint32(size - 144), p + 140);
    return profile;
}

// `tiff` (classic, little-endian, of one page) followed by `pages` pages of
// no picture, each with a colour profile of its own of `profileSize` bytes.
inline QByteArray tiffWithProfiledPages(QByteArray tiff, int pages, int profileSize)
{
    const qsizetype next = tiffLastNext(tiff);
    if (next < 0 || pages < 1 || profileSize % 2)
        return {};
    if (tiff.size() % 2)
        tiff.append('\0');
    const quint32 base = quint32(tiff.size()), each = quint32(profileSize) + 2 + 3 * 12 + 4;
    HandTiff added;
    const QByteArray profile = colourProfile(profileSize);
    for (int i = 0; i < pages; ++i) {
        const quint32 at = base + each * quint32(i);
        added.append(profile);
        added.directory({{256, 4, 1, 16}, {257, 4, 1, 16}, {34675, 7, quint32(profileSize), at}},
                        i + 1 < pages ? at + each + quint32(profileSize) : 0);
    }
    qToLittleEndian<quint32>(base + quint32(profileSize), tiff.data() + next);
    return tiff + added.bytes().sliced(4);
}

// `tiff` (classic, little-endian) whose first directory names `count`
// sub-pages, all of them one directory of one entry.
inline QByteArray tiffWithSubPages(QByteArray tiff, quint32 count)
{
    if (tiff.size() % 2)
        tiff.append('\0');
    const quint32 sub = quint32(tiff.size());
    HandTiff directory;
    directory.directory({{254, 4, 1, 1}}, 0);
    tiff += directory.bytes().sliced(4);
    QByteArray offset(4, '\0');
    qToLittleEndian<quint32>(sub, offset.data());
    return tiffWithValue(tiff, 330, 4, count, offset.repeated(count));
}

// `tiff` (classic, little-endian), `size` bytes long, whose EXIF directory's
// values, its own and `count` more (of tags no reader knows, 8 bytes each),
// lie at random past its pages, the directory itself last.
inline QByteArray tiffWithValuesAtRandom(QByteArray tiff, int count, qint64 size, quint32 seed = 1)
{
    const std::vector<HandTiff::Entry> first = tiffFirstEntries(tiff);
    const auto exif = std::find_if(first.begin(), first.end(), [](const auto &e) { return e.tag == 34665; });
    if (exif == first.end() || count > 12000)
        return {};
    const quint32 exifAt = exif->value;
    const quint16 own = qFromLittleEndian<quint16>(tiff.constData() + exifAt);
    const quint32 next = qFromLittleEndian<quint32>(tiff.constData() + exifAt + 2 + 12 * own);
    struct Placed {
        HandTiff::Entry entry;
        QByteArray value; // empty: held in the entry
    };
    std::vector<Placed> placed;
    const auto length = [](const HandTiff::Entry &e) {
        const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        return qsizetype(e.type < 13 ? sizes[e.type] : 0) * e.count;
    };
    for (int i = 0; i < own; ++i) {
        const char *entry = tiff.constData() + exifAt + 2 + 12 * i;
        const HandTiff::Entry e{qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                                qFromLittleEndian<quint32>(entry + 4), qFromLittleEndian<quint32>(entry + 8)};
        placed.push_back({e, length(e) > 4 ? tiff.mid(e.value, length(e)) : QByteArray()});
    }
    for (int i = 0; i < count; ++i)
        placed.push_back({{quint16(53248 + i), 2, 8, 0}, QByteArray("a value", 8)});
    if (tiff.size() % 2)
        tiff.append('\0');
    const qint64 base = tiff.size(), directorySize = 2 + 12 * qint64(placed.size()) + 4;
    // Places of 64 bytes, each taken once.
    const qint64 places = (size - directorySize - base) / 64;
    if (places < qint64(placed.size()) * 2)
        return {};
    tiff = tiff.leftJustified(size - directorySize, '\0');
    QRandomGenerator random(seed);
    std::vector<bool> taken(size_t(places), false);
    std::vector<HandTiff::Entry> entries;
    for (Placed &p : placed) {
        if (!p.value.isEmpty()) {
            if (p.value.size() > 64)
                return {};
            qint64 slot = qint64(random.bounded(quint64(places)));
            while (taken[size_t(slot)])
                slot = qint64(random.bounded(quint64(places)));
            taken[size_t(slot)] = true;
            p.entry.value = quint32(base + 64 * slot);
            tiff.replace(p.entry.value, p.value.size(), p.value);
        }
        entries.push_back(p.entry);
    }
    HandTiff directory;
    directory.directory(entries, next);
    const quint32 at = quint32(tiff.size());
    tiff += directory.bytes().sliced(4);
    // The first directory names the EXIF directory where it lies now.
    const quint32 ifd0 = qFromLittleEndian<quint32>(tiff.constData() + 4);
    qToLittleEndian<quint32>(at, tiff.data() + ifd0 + 2 + 12 * (exif - first.begin()) + 8);
    return tiff;
}

// `tiff` (classic, little-endian, of one page) whose page's EXIF directory
// hangs off the last of `count` directories chained after it, not off the
// page's.
inline QByteArray tiffWithExifAfterDirectories(QByteArray tiff, int count)
{
    quint32 next = 1;
    std::vector<HandTiff::Entry> first = tiffFirstEntries(tiff, &next);
    const auto exif = std::find_if(first.begin(), first.end(), [](const auto &e) { return e.tag == 34665; });
    if (exif == first.end() || next != 0 || count < 1)
        return {};
    const quint32 exifAt = exif->value;
    first.erase(exif);
    if (tiff.size() % 2)
        tiff.append('\0');
    const quint32 chain = quint32(tiff.size()), size = 2 + 12 + 4;
    HandTiff added;
    for (int i = 0; i < count; ++i) {
        std::vector<HandTiff::Entry> entries{{305, 2, 4, HandTiff::text("abc")}};
        if (i + 1 == count)
            entries.push_back({34665, 4, 1, exifAt});
        added.directory(entries, i + 1 < count ? chain + size * quint32(i + 1) : 0);
    }
    return tiffWithFirstDirectory(tiff + added.bytes().sliced(4), first, chain);
}

// `png` with `chunk` right after its first chunk of type `after`.
inline QByteArray pngWithChunkAfter(const QByteArray &png, const char *after, const QByteArray &chunk)
{
    QList<QByteArray> chunks = pngChunks(png);
    const auto at = std::find_if(chunks.begin(), chunks.end(),
                                 [after](const QByteArray &chunk) { return isPngChunk(chunk, after); });
    if (at == chunks.end())
        return {};
    chunks.insert(at + 1, chunk);
    return pngOf(chunks);
}

} // namespace docmaker
