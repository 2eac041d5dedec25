#pragma once
// Small PDFs whose data unpacks to gigabytes, written by hand so a test makes
// them in milliseconds: the Flate data is one flushed block of blanks repeated
// (each block stands alone after a full flush), closed by an empty final block
// and the checksum of the whole, so every reader decodes all of it.
//   contentBomb  one page whose content stream unpacks to `bytes` blanks
//   objectStreamBomb  the catalog, page tree and page inside an object stream
//                whose data runs on with `bytes` blanks: a reader unpacks it
//                all as soon as it looks for the pages.
// And small PDFs that hold a reader without unpacking much:
//   stateBomb    one page whose content saves the graphics state millions of
//                times: a renderer holds every saved state (gigabytes).
//   xrefSizeBomb one page whose cross-reference stream lists `size` objects,
//                nearly all free: readers size their tables by it.
//   slowPage     one page that draws a form that draws the next `fan` times,
//                `depth` deep: fan^(depth-1) squares of a few kilobytes.
//   pictureBomb  one page drawing a grey picture of `megabytes` megabytes of
//                blanks, as large as it says it is (1024 x 1024 samples a
//                megabyte, so its side is 1024 times the root of it).
// And a page that is slow for what it draws, not hostile:
//   maskedPictures  one page whose shapes each draw a 2 x 2 picture through
//                a soft mask of `maskWidth` x `maskHeight` samples (a whole
//                number of megabytes), `draws` times, as slides saved by
//                office suites do: each draw scales the whole mask, at any
//                resolution of the page.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <zlib.h>

namespace pdfbombs
{

// What the zlib stream makes of `size` more bytes of input, flushed as asked.
inline QByteArray deflated(const char *data, qint64 size, int flush, z_stream &zs)
{
    QByteArray out;
    char buffer[65536];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = uInt(size);
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        deflate(&zs, flush);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    } while (zs.avail_out == 0);
    return out;
}

// A row of a cross-reference stream of widths [1 4 2]: type, field 2 (offset
// or object stream), field 3 (generation or index).
inline void xrefRow(QByteArray &rows, int type, qint64 two, int three)
{
    rows += char(type);
    for (int shift = 24; shift >= 0; shift -= 8)
        rows += char((two >> shift) & 0xff);
    rows += char((three >> 8) & 0xff);
    rows += char(three & 0xff);
}

// zlib data of `bytes` blanks after `head`, a few kilobytes per hundred megabytes.
inline QByteArray flatedBlanks(const QByteArray &head, qint64 bytes)
{
    constexpr qint64 chunk = 1 << 20;
    const std::string blanks(size_t(chunk), ' ');
    z_stream zs{};
    deflateInit(&zs, 9);
    QByteArray out = deflated(head.constData(), head.size(), Z_FULL_FLUSH, zs);
    const QByteArray block = deflated(blanks.data(), chunk, Z_FULL_FLUSH, zs);
    deflateEnd(&zs);
    const qint64 copies = bytes / chunk;
    for (qint64 i = 0; i < copies; ++i)
        out += block;
    out += QByteArray::fromHex("0300"); // an empty final fixed block
    uLong sum = adler32(1, reinterpret_cast<const Bytef *>(head.constData()), uInt(head.size()));
    const uLong blockSum = adler32(1, reinterpret_cast<const Bytef *>(blanks.data()), uInt(chunk));
    for (qint64 i = 0; i < copies; ++i)
        sum = adler32_combine(sum, blockSum, z_off_t(chunk));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((sum >> shift) & 0xff);
    return out;
}

struct Writer {
    QByteArray bytes = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<qint64> offsets{0};
    void object(int number, const QByteArray &text)
    {
        offsets.resize(size_t(number) + 1, 0);
        offsets[size_t(number)] = bytes.size();
        bytes += QByteArray::number(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    static QByteArray stream(const QByteArray &dict, const QByteArray &data)
    {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }
    // The file's bytes: the objects so far, then a cross-reference table of
    // them and a trailer whose root is object 1.
    QByteArray withTable() const
    {
        const qsizetype count = qsizetype(offsets.size());
        QByteArray out = bytes + "xref\n0 " + QByteArray::number(count) + "\n0000000000 65535 f \n";
        for (qsizetype i = 1; i < count; ++i)
            out += QByteArray::number(offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
        return out + "trailer\n<< /Size " + QByteArray::number(count) + " /Root 1 0 R >>\nstartxref\n" +
               QByteArray::number(bytes.size()) + "\n%%EOF\n";
    }
};

inline bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline bool contentBomb(const QString &path, qint64 bytes)
{
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    w.object(4, Writer::stream("/Filter /FlateDecode", flatedBlanks("0 0 1 rg 10 10 50 50 re f\n", bytes)));
    return save(path, w.withTable());
}

inline bool pictureBomb(const QString &path, int megabytes)
{
    const int side = int(std::lround(std::sqrt(double(megabytes)) * 1024));
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 5 0 R "
                ">> >> /Contents 4 0 R >>");
    w.object(4, Writer::stream({}, "q 200 0 0 200 0 0 cm /Im0 Do Q"));
    w.object(5, Writer::stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) +
                                   " /Height " + QByteArray::number(side) +
                                   " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                               flatedBlanks({}, qint64(side) * side)));
    return save(path, w.withTable());
}

inline bool maskedPictures(const QString &path, int draws, int maskWidth = 32768, int maskHeight = 4096)
{
    QByteArray content;
    for (int i = 0; i < draws; ++i)
        content += "q 100 0 0 20 " + QByteArray::number(10 + i % 6 * 110) + ' ' +
                   QByteArray::number(10 + i / 6 % 20 * 25) + " cm /Im0 Do Q\n";
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 540] /Resources << /XObject << /Im0 5 0 R "
                ">> >> /Contents 4 0 R >>");
    w.object(4, Writer::stream({}, content));
    w.object(5, Writer::stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /SMask 6 0 R",
                               QByteArray::fromHex("ff000000ff000000ffffff00")));
    w.object(6, Writer::stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(maskWidth) +
                                   " /Height " + QByteArray::number(maskHeight) +
                                   " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                               flatedBlanks({}, qint64(maskWidth) * maskHeight)));
    return save(path, w.withTable());
}

// A PDF of one 200-point page whose content stream is `content`, Flate-coded.
inline QByteArray onePage(const QByteArray &content, const QByteArray &resources = {},
                          const std::vector<QByteArray> &more = {})
{
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + resources + " >>");
    w.object(4, Writer::stream("/Filter /FlateDecode", flatedBlanks(content, 0)));
    for (size_t i = 0; i < more.size(); ++i)
        w.object(int(i) + 5, more[i]);
    return w.withTable();
}

inline bool stateBomb(const QString &path, int saves = 2000000, int arrays = 100000)
{
    return save(path, onePage(QByteArray("q ").repeated(saves) + "0 0 1 rg 10 10 50 50 re f\n" +
                              QByteArray("[").repeated(arrays)));
}

inline bool slowPage(const QString &path, int depth = 9, int fan = 10)
{
    // Form i (object 5 + i) draws form i + 1 `fan` times; the last fills a square.
    std::vector<QByteArray> forms;
    for (int i = 0; i < depth; ++i) {
        const bool last = i == depth - 1;
        const QByteArray body =
            last ? QByteArray("0 0 1 rg 10 10 50 50 re f") : QByteArray("/Y Do ").repeated(fan);
        const QByteArray resources =
            last ? QByteArray() : "/Resources << /XObject << /Y " + QByteArray::number(6 + i) + " 0 R >> >> ";
        forms.push_back(
            Writer::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources, body));
    }
    return save(path, onePage("/X Do", "/Resources << /XObject << /X 5 0 R >> >>", forms));
}

inline bool xrefSizeBomb(const QString &path, qint64 size)
{
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    w.object(4, Writer::stream({}, "0 0 1 rg 10 10 50 50 re f"));
    const qint64 xref = w.bytes.size();
    QByteArray rows;
    xrefRow(rows, 0, 0, 0xffff);
    for (int i = 1; i <= 4; ++i)
        xrefRow(rows, 1, w.offsets[size_t(i)], 0);
    xrefRow(rows, 1, xref, 0);
    // The free rows that follow are all alike.
    z_stream zs{};
    deflateInit(&zs, 9);
    QByteArray data = deflated(rows.constData(), rows.size(), Z_NO_FLUSH, zs);
    constexpr qint64 perBlock = 1 << 16;
    const QByteArray freeRows(7 * perBlock, '\0');
    for (qint64 left = size - 6; left > 0; left -= perBlock)
        data += deflated(freeRows.constData(), 7 * std::min(left, perBlock), Z_NO_FLUSH, zs);
    data += deflated(nullptr, 0, Z_FINISH, zs);
    deflateEnd(&zs);
    w.bytes += "5 0 obj\n" +
               Writer::stream("/Type /XRef /Size " + QByteArray::number(size) +
                                  " /W [1 4 2] /Root 1 0 R "
                                  "/Filter /FlateDecode",
                              data) +
               "\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return save(path, w.bytes);
}

inline bool objectStreamBomb(const QString &path, qint64 bytes)
{
    // Objects 2, 3 and 4 lie in object stream 1; 5 is the page's content.
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 3 0 R >>",
                                  "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>"};
    QByteArray index, body;
    for (int i = 0; i < 3; ++i) {
        index += QByteArray::number(i + 2) + ' ' + QByteArray::number(body.size()) + ' ';
        body += objects[i] + '\n';
    }
    index += '\n';
    Writer w;
    w.object(1, Writer::stream("/Type /ObjStm /N 3 /First " + QByteArray::number(index.size()) +
                                   " /Filter /FlateDecode",
                               flatedBlanks(index + body, bytes)));
    w.object(5, Writer::stream({}, "0 0 1 rg 10 10 50 50 re f"));
    const qint64 xref = w.bytes.size();
    QByteArray rows;
    xrefRow(rows, 0, 0, 0xffff);
    xrefRow(rows, 1, w.offsets[1], 0);
    for (int i = 0; i < 3; ++i)
        xrefRow(rows, 2, 1, i);
    xrefRow(rows, 1, w.offsets[5], 0);
    xrefRow(rows, 1, xref, 0);
    w.bytes += "6 0 obj\n" + Writer::stream("/Type /XRef /Size 7 /W [1 4 2] /Root 2 0 R", rows) +
               "\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return save(path, w.bytes);
}

} // namespace pdfbombs
