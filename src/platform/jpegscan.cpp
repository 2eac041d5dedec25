#include "platform/jpegscan.h"

#include "platform/filenames.h"
#include "platform/jpegreader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace platform
{

ByteFeed::ByteFeed(QByteArrayView bytes, qint64 from)
    : m_bytes(bytes), m_position(std::clamp<qint64>(from, 0, bytes.size()))
{
}

ByteFeed::ByteFeed(int fd, qint64 from) : m_fd(fd), m_position(std::max<qint64>(0, from))
{
}

QByteArrayView ByteFeed::next()
{
    const qint64 left =
        m_end < 0 ? std::numeric_limits<qint64>::max() : std::max<qint64>(0, m_end - m_position);
    if (m_fd < 0) {
        const QByteArrayView rest =
            m_bytes.sliced(m_position, std::min<qint64>(left, m_bytes.size() - m_position));
        m_position += rest.size();
        return rest;
    }
    // In pieces a slow share gives well within the stuck stretch.
    constexpr qint64 chunkBytes = documentReadPiece;
    const size_t chunk = size_t(std::min<qint64>(left, chunkBytes));
    if (chunk == 0)
        return {};
    if (!m_buffer)
        m_buffer.reset(new char[chunkBytes]);
    ssize_t got;
    do {
        got = ::pread(m_fd, m_buffer.get(), chunk, off_t(m_position));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        m_readError = errno;
    if (got <= 0)
        return {};
    m_position += got;
    return QByteArrayView(m_buffer.get(), qsizetype(got));
}

namespace
{

bool isRestart(int marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// The entropy-coded bits of a scan: 0xFF 0x00 is a 0xFF of data; any other
// 0xFF pair is a marker, where the data of the segment stops, as the end of
// the file stops it.
class EntropyBits
{
public:
    enum class Stop { None, Restart, Marker };

    explicit EntropyBits(ByteFeed &feed) : m_feed(feed) {}

    // Makes up to `n` (at most 32) bits available; how many are. A fill
    // takes as many bytes as the buffer holds, so most calls find enough.
    int fill(int n)
    {
        if (m_bits >= n)
            return m_bits;
        while (m_bits <= 56 - 8 && m_stop == Stop::None) {
            const int b = byte();
            if (b < 0) {
                m_stop = Stop::Marker;
                break;
            }
            if (b == 0xFF) {
                int c;
                do {
                    c = byte();
                } while (c == 0xFF);
                if (c != 0) {
                    m_stop = isRestart(c) ? Stop::Restart : Stop::Marker;
                    break;
                }
            }
            m_buffer = (m_buffer << 8) | quint64(b);
            m_bits += 8;
        }
        return m_bits;
    }
    // The next `n` bits, zeros past the available ones.
    quint32 peek(int n) const
    {
        const quint64 bits = n <= m_bits ? m_buffer >> (m_bits - n) : m_buffer << (n - m_bits);
        return quint32(bits & ((quint64(1) << n) - 1));
    }
    void drop(int n) { m_bits -= n; }
    Stop stop() const { return m_stop; }

    // At the end of a restart interval: the bits left of the byte are
    // dropped and the next marker is read, past anything that is not one, as
    // libjpeg reads it. True when it is a restart marker.
    bool restart()
    {
        m_bits = 0;
        m_buffer = 0;
        if (m_stop == Stop::Restart) {
            m_stop = Stop::None;
            return true;
        }
        while (m_stop == Stop::None) {
            if (byte() != 0xFF)
                continue;
            int c;
            do {
                c = byte();
            } while (c == 0xFF);
            if (c == 0)
                continue;
            if (isRestart(c))
                return true;
            m_stop = Stop::Marker;
        }
        return false;
    }

private:
    int byte()
    {
        if (m_at < m_chunk.size())
            return uchar(m_chunk[m_at++]);
        m_chunk = m_feed.next();
        m_at = 0;
        if (m_chunk.isEmpty()) {
            m_stop = Stop::Marker;
            return -1;
        }
        return uchar(m_chunk[m_at++]);
    }

    ByteFeed &m_feed;
    QByteArrayView m_chunk;
    qsizetype m_at = 0;
    quint64 m_buffer = 0;
    int m_bits = 0;
    Stop m_stop = Stop::None;
};

// The codes of up to this many bits are looked up at once.
constexpr int quickBits = 10;

// A Huffman table as libjpeg derives it (jpeg_make_d_derived_tbl), with a
// lookup of its short codes.
struct Codes {
    std::array<qint32, 18> maxcode{};
    std::array<qint32, 18> valoffset{};
    std::array<quint8, 256> symbols{};
    std::array<quint16, 1 << quickBits> quick{}; // length << 8 | symbol; 0: the code is longer
};

// False where libjpeg refuses the table.
bool makeCodes(const JHUFF_TBL &table, bool dc, Codes &codes)
{
    std::array<quint8, 257> sizes{};
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.bits[length];
        if (count + n > 256)
            return false;
        for (int i = 0; i < n; ++i)
            sizes[size_t(count++)] = quint8(length);
    }
    sizes[size_t(count)] = 0;
    std::array<quint32, 257> code{};
    quint32 next = 0;
    int size = sizes[0];
    for (int p = 0; sizes[size_t(p)];) {
        while (sizes[size_t(p)] == size)
            code[size_t(p++)] = next++;
        if (next >= (quint32(1) << size))
            return false;
        next <<= 1;
        ++size;
    }
    for (int length = 1, p = 0; length <= 16; ++length) {
        const int n = table.bits[length];
        if (n == 0) {
            codes.maxcode[size_t(length)] = -1;
            continue;
        }
        codes.valoffset[size_t(length)] = p - qint32(code[size_t(p)]);
        p += n;
        codes.maxcode[size_t(length)] = qint32(code[size_t(p - 1)]);
    }
    codes.maxcode[17] = 0xFFFFF; // libjpeg's sentinel: a bad code ends at 17 bits
    for (int i = 0; i < count; ++i) {
        codes.symbols[size_t(i)] = table.huffval[i];
        if (dc && table.huffval[i] > 15)
            return false;
    }
    for (int length = 1, p = 0; length <= quickBits; ++length) {
        for (int i = 0; i < table.bits[length]; ++i, ++p) {
            const quint32 first = code[size_t(p)] << (quickBits - length);
            for (quint32 fill = 0; fill < (quint32(1) << (quickBits - length)); ++fill)
                codes.quick[first + fill] = quint16(length << 8 | table.huffval[p]);
        }
    }
    return true;
}

// A symbol, or -1 when the data ends before its code does. A code that is
// none of the table's takes 17 bits and reads as 0, as in libjpeg.
int decode(const Codes &codes, EntropyBits &in)
{
    const int have = in.fill(16);
    const quint16 quick = codes.quick[in.peek(quickBits)];
    if (quick != 0) {
        // Codes are prefix-free: where a short one does not fit the data
        // left, no other does.
        if ((quick >> 8) > have)
            return -1;
        in.drop(quick >> 8);
        return quick & 0xFF;
    }
    for (int length = quickBits + 1; length <= 16; ++length) {
        if (length > have)
            return -1;
        const qint32 code = qint32(in.peek(length));
        if (code <= codes.maxcode[size_t(length)]) {
            in.drop(length);
            return codes.symbols[size_t((code + codes.valoffset[size_t(length)]) & 0xFF)];
        }
    }
    if (in.fill(17) < 17)
        return -1;
    in.drop(17);
    return 0;
}

bool skipBits(EntropyBits &in, int n)
{
    if (in.fill(n) < n)
        return false;
    in.drop(n);
    return true;
}

enum class ScanKind { Sequential, DcFirst, DcRefine };

struct BlockCodes {
    const Codes *dc = nullptr;
    const Codes *ac = nullptr;
};

// One block's bits, as libjpeg's decoder of that kind of scan takes them;
// false when the data ends inside it.
bool walkBlock(ScanKind kind, const BlockCodes &block, EntropyBits &in)
{
    if (kind == ScanKind::DcRefine)
        return skipBits(in, 1);
    const int dc = decode(*block.dc, in);
    if (dc < 0 || !skipBits(in, dc))
        return false;
    if (kind == ScanKind::DcFirst)
        return true;
    for (int k = 1; k < 64; ++k) {
        const int rs = decode(*block.ac, in);
        if (rs < 0)
            return false;
        const int run = rs >> 4, bits = rs & 15;
        if (bits != 0) {
            k += run;
            if (!skipBits(in, bits))
                return false;
        } else {
            if (run != 15)
                break;
            k += 15;
        }
    }
    return true;
}

// The standard tables libjpeg takes for table 0 or 1 when a file defines
// none (as video frames do): libjpeg's own, from its encoder's defaults.
struct StandardTables {
    JHUFF_TBL dc[2]{}, ac[2]{};
    bool ok = false;
};

struct SilentErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

const StandardTables &standardTables()
{
    static const StandardTables tables = [] {
        StandardTables made;
        jpeg_compress_struct c{};
        SilentErrors errors{};
        c.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = [](j_common_ptr info) {
            std::longjmp(reinterpret_cast<SilentErrors *>(info->err)->jump, 1);
        };
        if (setjmp(errors.jump)) {
            jpeg_destroy_compress(&c);
            return made;
        }
        jpeg_create_compress(&c);
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        for (int i = 0; i < 2; ++i) {
            if (!c.dc_huff_tbl_ptrs[i] || !c.ac_huff_tbl_ptrs[i]) {
                jpeg_destroy_compress(&c);
                return made;
            }
            made.dc[i] = *c.dc_huff_tbl_ptrs[i];
            made.ac[i] = *c.ac_huff_tbl_ptrs[i];
        }
        jpeg_destroy_compress(&c);
        made.ok = true;
        return made;
    }();
    return tables;
}

const JHUFF_TBL *tableOf(const jpeg_decompress_struct &cinfo, bool dc, int number)
{
    if (number < 0 || number >= NUM_HUFF_TBLS)
        return nullptr;
    const JHUFF_TBL *table = dc ? cinfo.dc_huff_tbl_ptrs[number] : cinfo.ac_huff_tbl_ptrs[number];
    if (table || number > 1)
        return table;
    const StandardTables &standard = standardTables();
    if (!standard.ok)
        return nullptr;
    return dc ? &standard.dc[number] : &standard.ac[number];
}

// Why libjpeg would refuse the first scan's parameters ("" when it would not).
QString refusedParameters(const jpeg_decompress_struct &cinfo)
{
    if (!cinfo.progressive_mode)
        return {};
    const bool dcBand = cinfo.Ss == 0;
    bool bad =
        dcBand ? cinfo.Se != 0 : (cinfo.Se < cinfo.Ss || cinfo.Se > DCTSIZE2 - 1 || cinfo.comps_in_scan != 1);
    if (cinfo.Ah != 0 && cinfo.Al != cinfo.Ah - 1)
        bad = true;
    if (cinfo.Al > 13)
        bad = true;
    return bad ? QStringLiteral("its first scan states impossible parameters") : QString();
}

qint64 roundUpDivide(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// The data a byte at a time, with where each byte lies.
class Bytes
{
public:
    explicit Bytes(ByteFeed &feed) : m_feed(feed), m_start(feed.position()) {}
    // -1 at the end.
    int next()
    {
        if (m_at >= m_chunk.size()) {
            m_start = m_feed.position();
            m_chunk = m_feed.next();
            m_at = 0;
            if (m_chunk.isEmpty())
                return -1;
        }
        return uchar(m_chunk[m_at++]);
    }
    // Where the next byte lies.
    qint64 position() const { return m_start + m_at; }

private:
    ByteFeed &m_feed;
    QByteArrayView m_chunk;
    qsizetype m_at = 0;
    qint64 m_start;
};

} // namespace

qint64 wholeSegmentsEnd(ByteFeed &data)
{
    Bytes in(data);
    for (;;) {
        int b = in.next();
        if (b < 0)
            return in.position();
        if (b != 0xFF)
            continue; // scan data, or what libjpeg skips between segments
        const qint64 start = in.position() - 1;
        do {
            b = in.next();
        } while (b == 0xFF);
        if (b < 0)
            return start;
        if (b == 0 || isRestart(b) || b == 0x01 || b == 0xD8)
            continue; // data, a restart, TEM or SOI: no length follows
        if (b == 0xD9)
            return in.position(); // the end of the image: nothing after it counts
        const int high = in.next(), low = in.next();
        if (low < 0)
            return start;
        for (int left = (high << 8 | low) - 2; left > 0; --left)
            if (in.next() < 0)
                return start;
    }
}

ScanReach measureFirstScan(const jpeg_decompress_struct &cinfo, ByteFeed &data, bool untilEnough)
{
    ScanReach reach;
    const int components = cinfo.comps_in_scan;
    if (components < 1 || components > MAX_COMPS_IN_SCAN) {
        reach.invalid = QStringLiteral("its first scan has no components");
        return reach;
    }
    reach.invalid = refusedParameters(cinfo);
    if (!reach.invalid.isEmpty())
        return reach;
    for (int i = 0; i < components; ++i) {
        const jpeg_component_info *component = cinfo.cur_comp_info[i];
        const int q = component->quant_tbl_no;
        if (q < 0 || q >= NUM_QUANT_TBLS || !cinfo.quant_tbl_ptrs[q]) {
            reach.invalid = QStringLiteral("its header lacks a quantization table");
            return reach;
        }
    }

    // The scan's MCUs, as libjpeg lays them out (per_scan_setup).
    qint64 perRow = 0;
    std::vector<const jpeg_component_info *> blocks;
    if (components == 1) {
        const jpeg_component_info *component = cinfo.cur_comp_info[0];
        perRow = component->width_in_blocks;
        reach.rows = component->height_in_blocks;
        blocks.push_back(component);
    } else {
        perRow = roundUpDivide(cinfo.image_width, qint64(cinfo.max_h_samp_factor) * DCTSIZE);
        reach.rows = roundUpDivide(cinfo.image_height, qint64(cinfo.max_v_samp_factor) * DCTSIZE);
        for (int i = 0; i < components; ++i) {
            const jpeg_component_info *component = cinfo.cur_comp_info[i];
            const int count = component->h_samp_factor * component->v_samp_factor;
            for (int b = 0; b < count; ++b)
                blocks.push_back(component);
        }
        if (blocks.size() > D_MAX_BLOCKS_IN_MCU) {
            reach.invalid = QStringLiteral("its blocks are sampled in a way JPEG does not allow");
            return reach;
        }
    }
    if (cinfo.arith_code || (cinfo.progressive_mode && cinfo.Ss != 0))
        return reach;
    const ScanKind kind = !cinfo.progressive_mode ? ScanKind::Sequential
                          : cinfo.Ah == 0         ? ScanKind::DcFirst
                                                  : ScanKind::DcRefine;

    // Each table is derived once, as libjpeg derives it; nullptr where
    // libjpeg would refuse it.
    std::array<Codes, 2 * NUM_HUFF_TBLS> derived;
    std::array<bool, 2 * NUM_HUFF_TBLS> made{};
    const auto codesOf = [&](bool dc, int number) -> const Codes * {
        const JHUFF_TBL *table = tableOf(cinfo, dc, number);
        if (!table)
            return nullptr;
        const size_t at = size_t(number) + (dc ? 0 : NUM_HUFF_TBLS);
        if (!made[at] && !makeCodes(*table, dc, derived[at]))
            return nullptr;
        made[at] = true;
        return &derived[at];
    };
    std::vector<BlockCodes> mcu;
    for (const jpeg_component_info *component : blocks) {
        BlockCodes codes;
        if (kind != ScanKind::DcRefine)
            codes.dc = codesOf(true, component->dc_tbl_no);
        if (kind == ScanKind::Sequential)
            codes.ac = codesOf(false, component->ac_tbl_no);
        if ((kind != ScanKind::DcRefine && !codes.dc) || (kind == ScanKind::Sequential && !codes.ac)) {
            reach.invalid = QStringLiteral("its Huffman tables are missing or not valid");
            return reach;
        }
        mcu.push_back(codes);
    }

    reach.measured = true;
    const qint64 total = perRow * reach.rows;
    if (total == 0)
        return reach;
    EntropyBits bits(data);
    const qint64 interval = cinfo.restart_interval;
    qint64 untilRestart = interval; // MCUs left in this restart interval, this one included
    for (qint64 at = 0; at < total;) {
        if (untilEnough && enoughOfTheScan(reach.rows, at / perRow)) {
            reach.rowsPresent = at / perRow;
            return reach;
        }
        if (interval > 0 && untilRestart == 0) {
            if (!bits.restart()) {
                reach.rowsPresent = at / perRow;
                return reach;
            }
            untilRestart = interval;
        }
        const bool whole = std::all_of(mcu.begin(), mcu.end(),
                                       [&](const BlockCodes &b) { return walkBlock(kind, b, bits); });
        if (!whole) {
            // A segment cut short by its restart marker: libjpeg takes the rest
            // of the segment as zeros and goes on after the marker.
            if (interval > 0 && bits.stop() == EntropyBits::Stop::Restart) {
                at += untilRestart;
                untilRestart = 0;
                continue;
            }
            reach.rowsPresent = at / perRow;
            return reach;
        }
        ++at;
        if (interval > 0)
            --untilRestart;
    }
    reach.rowsPresent = reach.rows;
    return reach;
}

} // namespace platform
