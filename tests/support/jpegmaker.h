#pragma once
// JPEG files made in the tests: photo-like pictures through libjpeg, as
// baseline, progressive or arithmetic-coded files with or without restart
// intervals; flat grey pictures of any declared size written byte by byte,
// whose data costs a bit or two a block, so a progressive 9800 x 9800 file
// is half a megabyte and takes no time to make; and cuts of either.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace jpegmaker
{

// Smooth shading with a little grain, in colour.
inline QImage photo(int width, int height, unsigned seed = 7)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                const double v =
                    128 + 90 * std::sin(x * 0.031 + c) * std::cos(y * 0.023 - c) + int(seed >> 28) - 8;
                row[x * 3 + c] = uchar(std::clamp(int(v), 0, 255));
            }
    }
    return image;
}

struct Coding {
    bool progressive = false;
    bool arithmetic = false;
    int restartInterval = 0; // MCUs; 0: none
    bool subsampled = true;  // 4:2:0; else 4:4:4
    int quality = 85;
};

// `picture` (RGB888) as a JPEG file's bytes; empty when libjpeg refuses.
inline QByteArray encode(const QImage &picture, const Coding &coding = {})
{
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    Errors errors{};
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<Errors *>(info->err)->jump, 1);
    };
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(rgb.width());
    c.image_height = JDIMENSION(rgb.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, coding.quality, TRUE);
    if (!coding.subsampled)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    c.arith_code = coding.arithmetic ? TRUE : FALSE;
    c.restart_interval = JDIMENSION(coding.restartInterval);
    if (coding.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uchar *>(rgb.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// ---- Flat pictures, byte by byte -------------------------------------------

struct Flat {
    int width = 16, height = 16;
    int components = 3; // 1 or 3, each sampled 1 x 1 (4:4:4)
    bool progressive = false;
    int restartInterval = 0; // MCUs; 0: none
    bool scanData = true;    // false: the file ends right after the first scan's header
    // false: no DHT, as video frames leave it to the standard tables (a
    // baseline file only).
    bool huffmanTables = true;
};

class BitWriter
{
public:
    explicit BitWriter(QByteArray &out) : m_out(out) {}
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = uchar(m_byte << 1 | ((bits >> i) & 1));
            if (++m_filled == 8)
                flushByte();
        }
    }
    // Pads the last byte with ones, as encoders do before a marker.
    void align()
    {
        while (m_filled != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_filled = 0;
    }
    QByteArray &m_out;
    uchar m_byte = 0;
    int m_filled = 0;
};

inline void marker(QByteArray &out, uchar code, const QByteArray &body)
{
    out.append(char(0xFF)).append(char(code));
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF)).append(body);
}

// Every block is mid grey: its DC difference is 0 (one bit) and its AC part
// ends at once (one bit, or end-of-band runs in a progressive file).
inline QByteArray flat(const Flat &f)
{
    QByteArray out("\xFF\xD8", 2);
    marker(out, 0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray frame;
    frame.append(char(8)).append(char(f.height >> 8)).append(char(f.height & 0xFF));
    frame.append(char(f.width >> 8)).append(char(f.width & 0xFF)).append(char(f.components));
    for (int c = 1; c <= f.components; ++c)
        frame.append(char(c)).append(char(0x11)).append(char(0));
    marker(out, f.progressive ? 0xC2 : 0xC0, frame);
    if (f.huffmanTables) {
        // DC: one code, "0", for difference category 0. AC: "0" for an end of
        // block (a run of one), then five-bit codes for runs of 2^1 .. 2^14.
        QByteArray dc(1, '\x00');
        dc.append(char(1)).append(QByteArray(15, '\0')).append(char(0));
        marker(out, 0xC4, dc);
        QByteArray ac(1, '\x10');
        QByteArray counts(16, '\0');
        counts[0] = 1;
        counts[4] = 14;
        ac.append(counts).append(char(0));
        for (int r = 1; r <= 14; ++r)
            ac.append(char(r << 4));
        marker(out, 0xC4, ac);
    }
    if (f.restartInterval > 0) {
        QByteArray interval;
        interval.append(char(f.restartInterval >> 8)).append(char(f.restartInterval & 0xFF));
        marker(out, 0xDD, interval);
    }
    const auto scan = [&](const QList<int> &components, int ss, int se) {
        QByteArray header(1, char(components.size()));
        for (int c : components)
            header.append(char(c)).append(char(0x00));
        header.append(char(ss)).append(char(se)).append(char(0));
        marker(out, 0xDA, header);
    };
    const qint64 blocksWide = (f.width + 7) / 8, blocksHigh = (f.height + 7) / 8;
    const qint64 mcus = blocksWide * blocksHigh;
    // One scan of MCUs, each written by `mcu`, with restart markers between intervals.
    const auto body = [&](const auto &mcu) {
        BitWriter bits(out);
        for (qint64 m = 0; m < mcus; ++m) {
            if (f.restartInterval > 0 && m > 0 && m % f.restartInterval == 0) {
                bits.align();
                out.append(char(0xFF)).append(char(0xD0 + (m / f.restartInterval - 1) % 8));
            }
            mcu(bits);
        }
        bits.align();
    };
    QList<int> all;
    for (int c = 1; c <= f.components; ++c)
        all << c;
    if (!f.progressive) {
        scan(all, 0, 63);
        if (!f.scanData)
            return out;
        body([&](BitWriter &bits) {
            for (int c = 0; c < f.components; ++c) {
                if (f.huffmanTables)
                    bits.put(0, 2); // DC category 0, end of block
                else
                    bits.put(0b001010, 6); // the same in the standard luminance codes
            }
        });
    } else {
        scan(all, 0, 0);
        if (!f.scanData)
            return out;
        body([&](BitWriter &bits) { bits.put(0, f.components); });
        // One AC band per component, every block of it in end-of-band runs
        // (no restart markers there: the runs would have to stop at each).
        if (f.restartInterval > 0)
            marker(out, 0xDD, QByteArray(2, '\0'));
        for (int c : all) {
            scan({c}, 1, 63);
            BitWriter bits(out);
            for (qint64 left = mcus; left > 0;) {
                const qint64 run = std::min<qint64>(left, 32767);
                int r = 0;
                while ((qint64(1) << (r + 1)) <= run)
                    ++r;
                if (r == 0)
                    bits.put(0, 1);
                else {
                    bits.put(quint32(0x10 + r - 1), 5);
                    bits.put(quint32(run - (qint64(1) << r)), r);
                }
                left -= run;
            }
            bits.align();
        }
    }
    out.append("\xFF\xD9", 2);
    return out;
}

// Where the first scan's data begins: just past its SOS header.
inline qsizetype firstScanData(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (sos < 0 || sos + 4 > jpeg.size())
        return -1;
    return sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

} // namespace jpegmaker
