#include "platform/exifsource.h"

#include "platform/publisher.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

QString tooLarge()
{
    return QStringLiteral("its descriptions are too large to be copied");
}

// The picture's bytes, read in blocks of kBlock bytes laid at multiples of
// it and kept, kMostKept of them at most (the least recently used go
// first). On a share each read is a call of the file-call helper, which
// costs far more than the few bytes a description's part holds, and a
// picture may be made of millions of small parts that its walk goes through
// forward (fill bytes, empty segments and chunks, a PNG's picture data in
// 8 KB chunks), backward (directories each laid before the last) or along
// two places at once (values here and there). So a read takes what is asked
// and not kept yet, and where the walk reads on next to kept blocks (at most
// kNearBlocks away, on either side), twice as many blocks beyond as that run
// of kept blocks holds, up to kMostAheadBlocks (one call's most): the calls
// grow with the bytes the walk goes through, not with its parts, and a walk
// going back over what it read costs none. A far jump (over a large chunk
// of picture data, to another page's directory) reads the block it lands in.
class Picture
{
public:
    Picture(const ByteReader &read, qint64 size)
        : m_read(read), m_size(size), m_mostRead(size + kMostExifReadBytes)
    {
    }

    qint64 size() const { return m_size; }
    const std::optional<Error> &failure() const { return m_failure; }

    // `length` bytes from `offset`, fewer only at the end; empty once a read
    // failed or the walk passed its bound. Valid until the next call. What
    // the walks ask needs no bound of its own: a JPEG's and a PNG's go only
    // forward, a TIFF's directories are counted, and every part beyond a
    // few bytes goes into the copy, which is bounded.
    QByteArrayView view(qint64 offset, qint64 length)
    {
        if (m_failure || offset < 0 || offset >= m_size || length <= 0)
            return {};
        length = std::min(length, m_size - offset);
        // Every part the walk asks for beyond a few bytes goes into the copy:
        // one larger than the copy may hold is not read.
        if (length > kMostExifSourceBytes) {
            m_failure = Error{ErrorKind::TooLarge, tooLarge()};
            return {};
        }
        const qint64 first = offset / kBlock, last = (offset + length - 1) / kBlock;
        // Most parts lie in the block the last one lay in.
        if (first == last && first == m_lastBlock)
            return part(*m_lastBytes, offset - first * kBlock, length);
        if (last - first >= kMostAheadBlocks) {
            // A part larger than a read ahead is read as it is.
            m_joined = fetch(offset, length);
            return m_joined;
        }
        if (!load(first, last) || offset >= m_size)
            return {};
        length = std::min(length, m_size - offset);
        if (first == last) {
            const auto kept = m_blocks.find(first);
            if (kept == m_blocks.end())
                return {};
            m_lastBlock = first;
            m_lastBytes = &kept->second.bytes;
            return part(*m_lastBytes, offset - first * kBlock, length);
        }
        m_joined.resize(0);
        for (qint64 index = first; index <= last && m_joined.size() < length; ++index) {
            const auto kept = m_blocks.find(index);
            if (kept == m_blocks.end())
                break;
            const qint64 from = index == first ? offset - first * kBlock : 0;
            m_joined.append(part(kept->second.bytes, from, length - m_joined.size()));
        }
        return m_joined;
    }
    QByteArray bytes(qint64 offset, qint64 length) { return view(offset, length).toByteArray(); }

private:
    static constexpr qint64 kBlock = 16 * 1024;
    // Blocks this far apart are next to each other: reading them costs about
    // what a call does on a share across a network.
    static constexpr qint64 kNearBlocks = 4;
    static constexpr qint64 kMostAheadBlocks = 4 * 1024 * 1024 / kBlock;
    static constexpr qint64 kMostKept = 32 * 1024 * 1024;

    struct Block {
        QByteArray bytes;
        std::list<qint64>::iterator used;
    };

    static QByteArrayView part(const QByteArray &bytes, qint64 from, qint64 length)
    {
        if (from >= bytes.size())
            return {};
        return QByteArrayView(bytes).sliced(from, std::min(length, bytes.size() - from));
    }

    bool kept(qint64 index) const { return m_blocks.count(index) > 0; }

    // How many kept blocks run on to the one nearest `index` on the side
    // `step` (-1 below, 1 above) where it is at most kNearBlocks away; 0
    // where none is.
    qint64 runBeside(qint64 index, int step) const
    {
        auto nearest = step < 0 ? m_blocks.lower_bound(index) : m_blocks.upper_bound(index);
        if (step < 0 && nearest == m_blocks.begin())
            return 0;
        if (step < 0)
            --nearest;
        if (nearest == m_blocks.end() || std::abs(nearest->first - index) - 1 > kNearBlocks)
            return 0;
        qint64 run = 1;
        for (auto next = nearest; run < kMostAheadBlocks; ++run) {
            if (step < 0 ? next == m_blocks.begin() : std::next(next) == m_blocks.end())
                break;
            next = step < 0 ? std::prev(next) : std::next(next);
            if (next->first != nearest->first + step * run)
                break;
        }
        return run;
    }

    // Keeps blocks `first` to `last`, read with what the walk will want next.
    bool load(qint64 first, qint64 last)
    {
        qint64 low = first, high = last;
        while (low <= last && kept(low))
            ++low;
        if (low <= last) {
            while (kept(high))
                --high;
            const qint64 below = runBeside(low, -1), above = runBeside(high, 1);
            const qint64 run = std::max(below, above);
            const qint64 ahead = std::min(2 * run, kMostAheadBlocks) - 1;
            if (run > 0 && below >= above) {
                const qint64 until = std::min(low + ahead, (m_size - 1) / kBlock);
                while (high < until && !kept(high + 1))
                    ++high;
            } else if (run > 0) {
                const qint64 from = std::max<qint64>(0, high - ahead);
                while (low > from && !kept(low - 1))
                    --low;
            }
            for (qint64 index = low; index <= high; ++index) {
                if (kept(index))
                    continue;
                qint64 end = index;
                while (end < high && !kept(end + 1))
                    ++end;
                if (!keep(index, end))
                    return false;
                index = end;
            }
        }
        for (qint64 index = first; index <= last; ++index)
            if (const auto block = m_blocks.find(index); block != m_blocks.end())
                m_used.splice(m_used.begin(), m_used, block->second.used);
        while (m_keptBytes > kMostKept) {
            const auto oldest = m_blocks.find(m_used.back());
            m_keptBytes -= oldest->second.bytes.size();
            m_blocks.erase(oldest);
            m_used.pop_back();
        }
        m_lastBlock = -1;
        return true;
    }

    // Reads and keeps blocks `first` to `last`.
    bool keep(qint64 first, qint64 last)
    {
        const qint64 at = first * kBlock;
        const QByteArray bytes = fetch(at, (last - first + 1) * kBlock);
        if (m_failure)
            return false;
        // The file ended sooner than it did when it was opened.
        if (bytes.size() < std::min((last - first + 1) * kBlock, m_size - at))
            m_size = at + bytes.size();
        for (qint64 from = 0; from < bytes.size(); from += kBlock) {
            m_used.push_front(first + from / kBlock);
            const Block &block = m_blocks[first + from / kBlock] = {bytes.mid(from, kBlock), m_used.begin()};
            m_keptBytes += block.bytes.size();
        }
        return true;
    }

    QByteArray fetch(qint64 offset, qint64 length)
    {
        length = std::min(length, m_size - offset);
        if (length <= 0)
            return {};
        m_readBytes += length;
        if (m_readBytes > m_mostRead) {
            m_failure = Error{ErrorKind::TooLarge, tooLarge()};
            return {};
        }
        QByteArray all;
        // A read gives at most a few megabytes at a time.
        constexpr qint64 piece = 4LL * 1024 * 1024;
        while (all.size() < length && !m_failure) {
            Result<QByteArray> got = m_read(offset + all.size(), std::min(piece, length - all.size()));
            if (!got)
                m_failure = got.error();
            else if (got->isEmpty())
                break;
            else
                all += got.value();
        }
        return m_failure ? QByteArray() : all;
    }

    const ByteReader &m_read;
    qint64 m_size;
    // The picture once and as much again as kMostExifReadBytes: the walk of
    // a good picture reads each block once, and one that came back to
    // blocks let go of reads no more than that.
    const qint64 m_mostRead;
    qint64 m_readBytes = 0;
    std::map<qint64, Block> m_blocks;
    // The kept blocks, the most recently used first.
    std::list<qint64> m_used;
    qint64 m_keptBytes = 0;
    // The block the last view lay in, while it is kept.
    qint64 m_lastBlock = -1;
    const QByteArray *m_lastBytes = nullptr;
    // A view across blocks.
    QByteArray m_joined;
    std::optional<Error> m_failure;
};

// The file exiftool is given, written where the picture holds each part
// (a TIFF's) or one part after another (a JPEG's, a PNG's), the parts
// appended gathered into large writes: a picture of a million parts makes
// a few hundred writes, not a million.
class Copy
{
public:
    Copy(int out, const QString &path) : m_out(out), m_path(path) {}

    const std::optional<Error> &failure() const { return m_failure; }

    bool write(qint64 at, QByteArrayView bytes)
    {
        if (!counted(bytes.size()) || !flush())
            return false;
        return put(at, bytes);
    }
    bool append(QByteArrayView bytes)
    {
        if (!counted(bytes.size()))
            return false;
        m_pending += bytes;
        return m_pending.size() < kGathered || flush();
    }
    bool extend(qint64 size)
    {
        if (!m_failure && ::ftruncate(m_out, size) != 0)
            m_failure = Error{ErrorKind::WriteFailed, writeReasonFor(m_path, errno)};
        return !m_failure;
    }
    // Writes what was appended and not written yet.
    bool flush()
    {
        if (m_failure || m_pending.isEmpty())
            return !m_failure;
        const bool written = put(m_end, m_pending);
        m_end += m_pending.size();
        m_pending.clear();
        return written;
    }

private:
    static constexpr qsizetype kGathered = 1024 * 1024;

    bool counted(qint64 size)
    {
        if (m_failure)
            return false;
        m_written += size;
        if (m_written > kMostExifSourceBytes)
            m_failure = Error{ErrorKind::TooLarge, tooLarge()};
        return !m_failure;
    }
    bool put(qint64 at, QByteArrayView bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t wrote =
                ::pwrite(m_out, bytes.constData() + done, size_t(bytes.size() - done), at + done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                m_failure = Error{ErrorKind::WriteFailed, writeReasonFor(m_path, wrote < 0 ? errno : ENOSPC)};
                return false;
            }
            done += wrote;
        }
        return true;
    }

    const int m_out;
    const QString m_path;
    qint64 m_end = 0;
    qint64 m_written = 0;
    QByteArray m_pending;
    std::optional<Error> m_failure;
};

quint16 be16(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// A JPEG's start and every segment before its picture's data, each where the
// picture holds it (exiftool reads EXIF data from APP segments other than
// APP1 "Exif" too, and some makers' offsets count from the file's start),
// then its end.
void copyJpeg(Picture &picture, Copy &copy)
{
    // What the walk found whole is appended as it goes, while the picture's
    // block still holds it.
    qint64 at = 2, copied = 0;
    const auto copyTo = [&](qint64 end) {
        const bool written = copy.append(picture.view(copied, end - copied));
        copied = end;
        return written;
    };
    for (;;) {
        if (!copyTo(at))
            return;
        const QByteArrayView head = picture.view(at, 4);
        if (head.size() < 2 || quint8(head[0]) != 0xFF)
            break;
        const quint8 marker = quint8(head[1]);
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // a marker alone
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || head.size() < 4)
            break;
        const qint64 length = be16(head, 2);
        // A segment cut by the file's end is none.
        if (length < 2 || picture.view(at, 2 + length).size() < 2 + length)
            break;
        at += 2 + length;
    }
    copy.append(QByteArrayView("\xFF\xD9", 2));
}

void copyPng(Picture &picture, Copy &copy)
{
    qint64 at = 8;
    if (!copy.append(picture.view(0, 8)))
        return;
    while (at + 12 <= picture.size()) {
        const QByteArrayView head = picture.view(at, 8);
        if (head.size() < 8)
            return;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        const qint64 whole = 12 + length;
        const bool picturesData = head.sliced(4) == "IDAT", end = head.sliced(4) == "IEND";
        if (!picturesData) {
            const QByteArrayView chunk = picture.view(at, whole);
            if (chunk.size() < whole || !copy.append(chunk))
                return;
        }
        if (end)
            return;
        at += whole;
    }
}

// A TIFF, classic or big, in either byte order.
class Tiff
{
public:
    Tiff(Picture &picture, Copy &copy, bool little, bool big)
        : m_picture(picture), m_copy(copy), m_little(little), m_big(big)
    {
    }

    void copy()
    {
        if (!m_copy.extend(m_picture.size()))
            return;
        const qint64 headerSize = m_big ? 16 : 8;
        const QByteArray header = m_picture.bytes(0, headerSize);
        if (header.size() < headerSize || !m_copy.write(0, header))
            return;
        std::vector<qint64> directories{offset(header, m_big ? 8 : 4)};
        std::set<qint64> seen;
        // Each directory is copied once however it is reached, and no more
        // of them than a file's pages could sensibly hold.
        constexpr size_t mostDirectories = 65536;
        while (!directories.empty() && seen.size() < mostDirectories && !m_picture.failure() &&
               !m_copy.failure()) {
            const qint64 at = directories.back();
            directories.pop_back();
            if (at < headerSize || at >= m_picture.size() || !seen.insert(at).second)
                continue;
            directory(at, directories);
        }
    }

private:
    quint64 number(const QByteArray &bytes, qsizetype at, int size) const
    {
        if (at < 0 || at + size > bytes.size())
            return 0;
        const char *p = bytes.constData() + at;
        switch (size) {
        case 2:
            return m_little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        case 4:
            return m_little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        default:
            return m_little ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
        }
    }
    qint64 offset(const QByteArray &bytes, qsizetype at) const
    {
        const quint64 value = number(bytes, at, m_big ? 8 : 4);
        return value > quint64(m_picture.size()) ? -1 : qint64(value);
    }

    static int typeSize(quint64 type)
    {
        switch (type) {
        case 1: // BYTE
        case 2: // ASCII
        case 6: // SBYTE
        case 7: // UNDEFINED
            return 1;
        case 3: // SHORT
        case 8: // SSHORT
            return 2;
        case 4:  // LONG
        case 9:  // SLONG
        case 11: // FLOAT
        case 13: // IFD
            return 4;
        case 5:  // RATIONAL
        case 10: // SRATIONAL
        case 12: // DOUBLE
        case 16: // LONG8
        case 17: // SLONG8
        case 18: // IFD8
            return 8;
        default:
            return 0;
        }
    }

    // Tags whose values are offsets of directories of their own.
    static bool leadsToDirectories(quint64 tag)
    {
        return tag == 330 || tag == 34665 || tag == 34853 || tag == 40965;
    }

    void directory(qint64 at, std::vector<qint64> &directories)
    {
        const int countSize = m_big ? 8 : 2, entrySize = m_big ? 20 : 12, offsetSize = m_big ? 8 : 4;
        const quint64 count = number(m_picture.bytes(at, countSize), 0, countSize);
        const qint64 length = countSize + qint64(std::min<quint64>(count, 65535)) * entrySize + offsetSize;
        const QByteArray entries = m_picture.bytes(at, length);
        if (entries.size() < length || !m_copy.write(at, entries))
            return;
        qint64 thumbnail = -1, thumbnailLength = 0;
        std::vector<qint64> own;
        for (qint64 i = 0; i < qint64(std::min<quint64>(count, 65535)); ++i) {
            const qsizetype entry = countSize + i * entrySize;
            const quint64 tag = number(entries, entry, 2);
            const int size = typeSize(number(entries, entry + 2, 2));
            const quint64 values = number(entries, entry + 4, m_big ? 8 : 4);
            const qsizetype field = entry + (m_big ? 12 : 8);
            if (size == 0 || values > quint64(m_picture.size()))
                continue;
            const qint64 total = qint64(values) * size;
            QByteArray value = entries.mid(field, offsetSize).left(total);
            if (total > offsetSize) {
                const qint64 where = offset(entries, field);
                if (where < 0)
                    continue;
                value = m_picture.bytes(where, total);
                if (!m_copy.write(where, value))
                    return;
            }
            if (leadsToDirectories(tag) && (size == 4 || size == 8))
                for (qsizetype v = 0; v + size <= value.size(); v += size)
                    own.push_back(qint64(number(value, v, size)));
            if (tag == 513)
                thumbnail = qint64(number(value, 0, size));
            else if (tag == 514)
                thumbnailLength = qint64(number(value, 0, size));
        }
        if (thumbnail > 0 && thumbnailLength > 0)
            m_copy.write(thumbnail, m_picture.bytes(thumbnail, thumbnailLength));
        directories.push_back(
            offset(entries, countSize + qint64(std::min<quint64>(count, 65535)) * entrySize));
        // The directory's own (its EXIF data's, its GPS data's) are walked
        // before the next page's, in their order: a chain of pages longer than
        // the walk's bound leaves out no EXIF data of the first.
        directories.insert(directories.end(), own.rbegin(), own.rend());
    }

    Picture &m_picture;
    Copy &m_copy;
    const bool m_little;
    const bool m_big;
};

} // namespace

Result<bool> writeExifSource(const ByteReader &read, qint64 size, int out, const QString &outPath)
{
    Picture picture(read, size);
    Copy copy(out, outPath);
    const QByteArray start = picture.bytes(0, 8);
    const auto tiff = [&start](const char *order, char magic) {
        return start.startsWith(QByteArray(order, 2)) &&
               start.mid(2, 2) ==
                   (order[0] == 'I' ? QByteArray(1, magic) + '\0' : QByteArray(1, '\0') + magic);
    };
    bool copied = true;
    if (start.startsWith("\xFF\xD8"))
        copyJpeg(picture, copy);
    else if (start == QByteArray("\x89PNG\r\n\x1A\n", 8))
        copyPng(picture, copy);
    else if (const bool little = tiff("II", 42) || tiff("II", 43); little || tiff("MM", 42) || tiff("MM", 43))
        Tiff(picture, copy, little, start[little ? 2 : 3] == 43).copy();
    else
        copied = false;
    copy.flush();
    if (picture.failure())
        return *picture.failure();
    if (copy.failure())
        return *copy.failure();
    return copied;
}

} // namespace platform
