#include "platform/exifsource.h"

#include "platform/publisher.h"

#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <optional>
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
// two places at once. So a read takes what is asked and not kept yet, and
// where the walk reads on from where it read before (at most kNearBlocks
// away, on either side of one of the last few places it read at), twice as
// many blocks beyond as it read there so far, up to kMostAheadBlocks (one
// call's most): the calls grow with the bytes the walk goes through, not
// with its parts, and a walk going back over what it read costs none. A
// jump (over a large chunk of picture data, to another page's directory, to
// a value anywhere in the file) reads the block it lands in and no more,
// though it land beside blocks kept from before: a walk that jumps about a
// large file reads what it asks, not the file around it.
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
        if (!load(first, last, true) || offset >= m_size)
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

    // Keeps the blocks from `offset` for `length` bytes (a read ahead's
    // most), read in one call where none of them is kept yet, and nothing
    // beyond them: the walk asks for parts laid across all of them next.
    bool keepAhead(qint64 offset, qint64 length)
    {
        if (m_failure || offset < 0 || offset >= m_size || length <= 0)
            return !m_failure;
        const qint64 first = offset / kBlock, last = (std::min(offset + length, m_size) - 1) / kBlock;
        return load(first, last, false);
    }

    // Blocks this far apart are next to each other: reading them costs about
    // what a call does on a share across a network.
    static constexpr qint64 kBlock = 16 * 1024;
    static constexpr qint64 kNearBlocks = 4;
    static constexpr qint64 kMostAheadBlocks = 4 * 1024 * 1024 / kBlock;

private:
    static constexpr qint64 kMostKept = 32 * 1024 * 1024;
    // The places the walk read at last; a walk that goes several ways at
    // once (values in two places in turn, directories laid in turn over a
    // few parts of the file) grows each. As many as the blocks kept hold
    // each at its read ahead's most: a place's blocks are not let go before
    // the walk comes back to them.
    static constexpr size_t kPlaces = kMostKept / (kMostAheadBlocks * kBlock);

    struct Block {
        QByteArray bytes;
        std::list<qint64>::iterator used;
    };
    // Blocks `low` to `high`, read as the walk went on through them; `run`
    // of them (at most kMostAheadBlocks), the read ahead's measure.
    struct Place {
        qint64 low = 0, high = -1, run = 0;
        quint64 used = 0;
    };

    static QByteArrayView part(const QByteArray &bytes, qint64 from, qint64 length)
    {
        if (from >= bytes.size())
            return {};
        return QByteArrayView(bytes).sliced(from, std::min(length, bytes.size() - from));
    }

    bool kept(qint64 index) const { return m_blocks.count(index) > 0; }

    // Widens blocks `low` to `high`, which the walk asks and none of which
    // is kept, by the read ahead of the place it reads on from, if any, and
    // notes where it read.
    void readOn(qint64 &low, qint64 &high)
    {
        const auto near = [](qint64 gap) { return gap >= 0 && gap <= kNearBlocks; };
        Place *on = nullptr;
        bool forward = true;
        for (Place &place : m_places) {
            if (place.run > 0 && (near(low - place.high - 1) || near(place.low - high - 1))) {
                on = &place;
                forward = low > place.high;
                break;
            }
        }
        if (!on) {
            // A jump: it starts a place of its own, in that of the one read
            // at the longest ago.
            Place &oldest = *std::min_element(m_places.begin(), m_places.end(),
                                              [](const Place &a, const Place &b) { return a.used < b.used; });
            oldest = {low, high, high - low + 1, ++m_reads};
            return;
        }
        const qint64 ahead = std::min(2 * on->run, kMostAheadBlocks) - 1;
        if (forward) {
            const qint64 until = std::min(low + ahead, (m_size - 1) / kBlock);
            while (high < until && !kept(high + 1))
                ++high;
            on->high = high;
        } else {
            const qint64 from = std::max<qint64>(0, high - ahead);
            while (low > from && !kept(low - 1))
                --low;
            on->low = low;
        }
        on->run = std::min(on->run + high - low + 1, kMostAheadBlocks);
        on->used = ++m_reads;
    }

    // Keeps blocks `first` to `last`, with what the walk will want next
    // where it reads `ahead`.
    bool load(qint64 first, qint64 last, bool ahead)
    {
        qint64 low = first, high = last;
        while (low <= last && kept(low))
            ++low;
        if (low <= last) {
            while (kept(high))
                --high;
            if (ahead)
                readOn(low, high);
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
    std::array<Place, kPlaces> m_places;
    quint64 m_reads = 0;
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
    // Leaves `length` bytes of what is appended out of the copy, where
    // exiftool reads zeros, which the copy holds no room for: those of a
    // few bytes are written (a walk that leaves out many small parts gathers
    // its writes still), the others left as a hole.
    bool skip(qint64 length)
    {
        if (length <= kSmallHole)
            return append(QByteArray(length, '\0'));
        if (!flush())
            return false;
        m_end += length;
        return true;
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
    static constexpr qint64 kSmallHole = 4096;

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

// Whether exiftool takes nothing into the EXIF data it copies of a JPEG's
// segment that `head` starts (its marker, its length and what follows):
// an APP2 segment holds a colour profile, FlashPix or multi-picture data
// (and may come a thousand times over, 64 KB each), an APP1 segment named
// as XMP data's extension holds XMP data beyond a packet's 64 KB.
bool jpegSegmentLeftOut(QByteArrayView head)
{
    if (head.size() < 4)
        return false;
    static const QByteArrayView extendedXmp("\xFF\xE1..http://ns.adobe.com/xmp/extension/\0", 39);
    const quint8 marker = quint8(head[1]);
    return marker == 0xE2 || (marker == 0xE1 && head.size() >= extendedXmp.size() &&
                              head.sliced(4).startsWith(extendedXmp.sliced(4)));
}

// A JPEG's start and every segment before its picture's data, each where the
// picture holds it (exiftool reads EXIF data from APP segments other than
// APP1 "Exif" too, and some makers' offsets count from the file's start),
// then its end. What lies between two segments (bytes no marker starts,
// which exiftool passes over to the next marker) and the segments exiftool
// takes nothing of into the EXIF data are left as holes where the picture
// holds them: exiftool finds the same segments, where the picture has them.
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
    const auto leaveOut = [&](qint64 end) {
        const bool left = copy.skip(end - copied);
        at = copied = end;
        return left;
    };
    for (;;) {
        if (!copyTo(at))
            return;
        const QByteArrayView head = picture.view(at, 4);
        if (head.isEmpty())
            break;
        if (quint8(head[0]) != 0xFF) {
            // Bytes that no marker starts, up to the next one.
            qint64 next = at;
            for (;;) {
                const QByteArrayView bytes = picture.view(next, Picture::kBlock - next % Picture::kBlock);
                const qsizetype marker = bytes.indexOf('\xFF');
                if (bytes.isEmpty() || marker >= 0) {
                    next += marker >= 0 ? marker : 0;
                    break;
                }
                next += bytes.size();
            }
            if (picture.failure() || next == at || next >= picture.size() || !leaveOut(next))
                break;
            continue;
        }
        if (head.size() < 2)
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
        if (length < 2 || at + 2 + length > picture.size())
            break;
        if (jpegSegmentLeftOut(picture.view(at, std::min<qint64>(2 + length, 39)))) {
            if (!copyTo(at + 4) || !leaveOut(at + 2 + length))
                return;
            continue;
        }
        if (picture.view(at, 2 + length).size() < 2 + length)
            break;
        at += 2 + length;
    }
    copy.append(QByteArrayView("\xFF\xD9", 2));
}

// Whether exiftool takes anything of a PNG chunk of `type` into the EXIF
// data it copies. It reads each chunk but its picture's data and keeps what
// it knows of those of its own table (a colour profile, text, EXIF data);
// of any other (an editor's own data, an animation's frames) it keeps
// nothing. Of a text chunk it takes EXIF data only where its keyword names
// a raw profile (of EXIF data, of an APP1 segment or of Photoshop's
// resources, which may hold EXIF data too); the others are text and XMP.
bool pngChunkCopied(QByteArrayView type, const std::function<QByteArrayView()> &keyword)
{
    static const char *const known[] = {"bKGD", "cHRM", "dSIG", "fRAc", "gAMA", "gIFg", "gIFt", "gIFx",
                                        "hIST", "iCCP", "IHDR", "oFFs", "pCAL", "pHYs", "PLTE", "sBIT",
                                        "sCAL", "sPLT", "sRGB", "sTER", "tIME", "tRNS", "tXMP", "vpAg",
                                        "acTL", "iDOT", "caBX", "cICP", "IEND"};
    // exiftool takes EXIF chunks whatever the case of their names.
    if (type.compare("eXIf", Qt::CaseInsensitive) == 0 || type.compare("zxIf", Qt::CaseInsensitive) == 0)
        return true;
    if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
        // (whose first letter it takes in either case)
        const QByteArrayView named = keyword();
        return named.size() == 16 && (named[0] == 'R' || named[0] == 'r') &&
               named.sliced(1) == "aw profile type";
    }
    return std::any_of(std::begin(known), std::end(known),
                       [&type](const char *name) { return type == name; });
}

void copyPng(Picture &picture, Copy &copy)
{
    qint64 at = 8;
    if (!copy.append(picture.view(0, 8)))
        return;
    // The chunks after the end chunk too: exiftool reads them as the
    // picture's trailer, EXIF data among them.
    while (at + 12 <= picture.size()) {
        const QByteArrayView head = picture.view(at, 8);
        if (head.size() < 8)
            return;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        // exiftool reads no chunk of a length past this, nor any after it.
        if (length > 0x7FFFFFFF)
            return;
        const qint64 whole = 12 + length;
        char named[4];
        std::copy_n(head.constData() + 4, 4, named);
        const QByteArrayView type(named, 4);
        // What exiftool keeps nothing of is neither read nor copied: a
        // chunk of private data may take hundreds of megabytes.
        const auto keyword = [&] { return picture.view(at + 8, std::min<qint64>(length, 16)); };
        if (type != "IDAT" && pngChunkCopied(type, keyword)) {
            const QByteArrayView chunk = picture.view(at, whole);
            if (chunk.size() < whole || !copy.append(chunk))
                return;
        }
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

    // Copies the picture's header and the directories exiftool reads, their
    // values, and an EXIF thumbnail; a failure of its own where the walk
    // gives up, more directories than it may follow, of which the copy
    // would hold only some.
    std::optional<Error> copy()
    {
        if (!m_copy.extend(m_picture.size()))
            return {};
        const qint64 headerSize = m_big ? 16 : 8;
        const QByteArray header = m_picture.bytes(0, headerSize);
        if (header.size() < headerSize || !m_copy.write(0, header))
            return {};
        std::vector<Directory> directories{{offset(header, m_big ? 8 : 4), true}};
        QSet<qint64> seen;
        while (!directories.empty() && !m_tooMany && !m_picture.failure() && !m_copy.failure()) {
            const auto [at, chained] = directories.back();
            directories.pop_back();
            if (at < headerSize || at >= m_picture.size() || seen.contains(at))
                continue;
            // Each directory is copied once however it is reached, and no
            // more of them, walked and still to walk, than kMostDirectories.
            m_tooMany = qsizetype(seen.size() + directories.size()) >= kMostDirectories;
            if (m_tooMany)
                break;
            seen.insert(at);
            directory(at, chained, directories, seen);
        }
        if (m_tooMany)
            return Error{ErrorKind::TooLarge, QStringLiteral("its descriptions are too many to be copied")};
        return {};
    }

private:
    // Far more than a file's pages could sensibly hold, and more than
    // exiftool reads within its time on a busy machine: a chain of pages
    // costs it a few hundred microseconds each.
    static constexpr qsizetype kMostDirectories = 1 << 20;

    // A directory to walk, and whether exiftool reads the directories that
    // follow it (those of the chain of pages and of sub-pages).
    struct Directory {
        qint64 at;
        bool chained;
    };

    // A value laid apart from its directory's entries.
    struct Value {
        quint64 tag;
        quint64 type;
        int size; // of each of its numbers
        qint64 entry;
        qint64 at;
        qint64 length;
        qint64 end() const { return at + length; }
    };

    quint64 number(QByteArrayView bytes, qsizetype at, int size) const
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
    qint64 offset(QByteArrayView bytes, qsizetype at) const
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

    // Tags whose values are offsets of directories of their own: sub-pages,
    // EXIF, GPS, interoperability and global parameters' directories.
    static bool leadsToDirectories(quint64 tag)
    {
        return tag == 330 || tag == 34665 || tag == 34853 || tag == 40965 || tag == 400;
    }
    // Values the walk follows as directories: those of the tags above, of
    // whatever whole type they are given (a SHORT, an SSHORT too, which
    // exiftool takes as an offset all the same), and any value typed a
    // directory's offset (IFD, IFD8), which costs a directory more at most.
    static bool followedAsDirectories(quint64 tag, quint64 type)
    {
        switch (type) {
        case 3:  // SHORT
        case 4:  // LONG
        case 8:  // SSHORT
        case 9:  // SLONG
        case 16: // LONG8
        case 17: // SLONG8
            return leadsToDirectories(tag);
        case 13: // IFD
        case 18: // IFD8
            return true;
        default:
            return false;
        }
    }

    // Whether exiftool copies nothing of a tag's value, which then is
    // neither read nor copied. An XMP packet (700), IPTC data (33723), a
    // colour profile (34675) and an image editor's layers (37724,
    // ImageSourceData) give only descriptions of their own kinds, none of
    // which the EXIF copy takes, and may take tens of megabytes, on every
    // page. Of a classic TIFF's offsets of more than 100,000 directories
    // (an array it takes for damage) exiftool reads none.
    bool passedOver(quint64 tag, quint64 count) const
    {
        switch (tag) {
        case 700:
        case 33723:
        case 34675:
        case 37724:
            return true;
        default:
            return !m_big && leadsToDirectories(tag) && count > 100000;
        }
    }
    // How many of a tag's directories exiftool reads: of a classic TIFF's
    // sub-pages the first ten, of the others the first; of a BigTIFF's all.
    qsizetype followed(quint64 tag) const { return m_big ? kMostDirectories : tag == 330 ? 10 : 1; }

    void directory(qint64 at, bool chained, std::vector<Directory> &directories, const QSet<qint64> &seen)
    {
        const int countSize = m_big ? 8 : 2, entrySize = m_big ? 20 : 12, offsetSize = m_big ? 8 : 4;
        const QByteArray counted = m_picture.bytes(at, countSize);
        if (counted.size() < countSize)
            return;
        qint64 count = qint64(std::min<quint64>(number(counted, 0, countSize), 65535));
        const qint64 length = countSize + count * entrySize + offsetSize;
        // A directory cut by the file's end gives the entries it holds whole
        // (exiftool reads one that lacks only its next directory's offset),
        // and leads to no next one.
        const QByteArray entries = m_picture.bytes(at, length);
        if (entries.isEmpty() || !m_copy.write(at, entries))
            return;
        const bool whole = entries.size() == length;
        count = std::min(count, (entries.size() - countSize) / entrySize);
        qint64 thumbnail = -1, thumbnailLength = 0;
        // The directory's own, by the entry that names them.
        struct Own {
            qint64 entry;
            Directory named;
        };
        std::vector<Own> own;
        const qsizetype room = kMostDirectories - qsizetype(seen.size() + directories.size());
        const auto take = [&](const Value &value, QByteArrayView bytes) {
            if (followedAsDirectories(value.tag, value.type)) {
                const qsizetype most = followed(value.tag);
                for (qsizetype v = 0; v + value.size <= bytes.size() && v / value.size < most;
                     v += value.size) {
                    const qint64 named = qint64(number(bytes, v, value.size));
                    if (seen.contains(named) || (!own.empty() && own.back().named.at == named))
                        continue;
                    if (qsizetype(own.size()) >= room) {
                        m_tooMany = true;
                        return;
                    }
                    own.push_back({value.entry, {named, value.tag == 330}});
                }
            }
            if (value.tag == 513)
                thumbnail = qint64(number(bytes, 0, value.size));
            else if (value.tag == 514)
                thumbnailLength = qint64(number(bytes, 0, value.size));
        };
        std::vector<Value> apart;
        for (qint64 i = 0; i < count; ++i) {
            const qsizetype entry = countSize + i * entrySize;
            const quint64 tag = number(entries, entry, 2);
            const quint64 type = number(entries, entry + 2, 2);
            const int size = typeSize(type);
            const quint64 values = number(entries, entry + 4, m_big ? 8 : 4);
            const qsizetype field = entry + (m_big ? 12 : 8);
            if (size == 0 || values > quint64(m_picture.size()) || passedOver(tag, values))
                continue;
            const Value value{tag, type, size, i, -1, qint64(values) * size};
            if (value.length <= offsetSize)
                take(value, QByteArrayView(entries).sliced(field, value.length));
            else if (const qint64 where = offset(entries, field); where >= 0)
                apart.push_back({tag, type, size, i, where, value.length});
        }
        if (!readValues(apart, take))
            return;
        if (thumbnail > 0 && thumbnailLength > 0)
            m_copy.write(thumbnail, m_picture.view(thumbnail, thumbnailLength));
        // exiftool follows the next directory of a page's and of a
        // sub-page's alone: that of an EXIF directory may start a chain of
        // a million it reads none of.
        if (chained && whole)
            directories.push_back({offset(entries, countSize + count * entrySize), true});
        // The directory's own (its EXIF data's, its GPS data's) are walked
        // before the next page's, in their order: the walk holds one page's
        // own and its next page at a time, however long the chain.
        std::stable_sort(own.begin(), own.end(),
                         [](const Own &a, const Own &b) { return a.entry < b.entry; });
        for (auto named = own.rbegin(); named != own.rend(); ++named)
            directories.push_back(named->named);
    }

    // Copies `values` in the order they lie in, and gives each to `take`.
    // A directory's values may lie anywhere in a file far larger than the
    // blocks kept: taken in the directory's order, each would cost a read,
    // and its blocks' neighbours read with it would be let go before the
    // walk came back to them. In the file's order, those no further apart
    // than a call costs in bytes (Picture::kNearBlocks blocks) are read in
    // one call, up to a read ahead's most, and nothing beyond them. What
    // two values share is copied once.
    bool readValues(std::vector<Value> &values,
                    const std::function<void(const Value &, QByteArrayView)> &take)
    {
        std::sort(values.begin(), values.end(), [](const Value &a, const Value &b) { return a.at < b.at; });
        constexpr qint64 near = Picture::kNearBlocks * Picture::kBlock,
                         most = Picture::kMostAheadBlocks * Picture::kBlock;
        qint64 copied = 0;
        for (size_t first = 0; first < values.size();) {
            size_t last = first;
            qint64 end = values[first].end();
            while (last + 1 < values.size() && values[last + 1].at - end <= near &&
                   std::max(end, values[last + 1].end()) - values[first].at <= most)
                end = std::max(end, values[++last].end());
            // A value larger than a read ahead is read as it is.
            if ((last > first || end - values[first].at <= most) &&
                !m_picture.keepAhead(values[first].at, end - values[first].at))
                return false;
            for (size_t i = first; i <= last; ++i) {
                const Value &value = values[i];
                const QByteArrayView bytes = m_picture.view(value.at, value.length);
                const qint64 from = std::max(value.at, copied);
                if (value.at + bytes.size() > from && !m_copy.write(from, bytes.sliced(from - value.at)))
                    return false;
                copied = std::max(copied, value.at + bytes.size());
                take(value, bytes);
            }
            first = last + 1;
        }
        return !m_picture.failure();
    }

    Picture &m_picture;
    Copy &m_copy;
    const bool m_little;
    const bool m_big;
    // The picture holds more directories, walked and to walk, than the walk
    // may follow.
    bool m_tooMany = false;
};

// Which of the kinds that hold EXIF data the file `start` starts (its first
// bytes) is, and of a TIFF its byte order and whether it is a BigTIFF.
enum class Kind { None, Jpeg, Png, Tiff };
Kind kindOf(QByteArrayView start, bool &little, bool &big)
{
    const auto tiff = [&start](const char *order, char magic) {
        return start.size() >= 4 && start.startsWith(QByteArrayView(order, 2)) &&
               start.sliced(2, 2) ==
                   (order[0] == 'I' ? QByteArray(1, magic) + '\0' : QByteArray(1, '\0') + magic);
    };
    if (start.startsWith("\xFF\xD8"))
        return Kind::Jpeg;
    if (start.startsWith(QByteArrayView("\x89PNG\r\n\x1A\n", 8)))
        return Kind::Png;
    little = tiff("II", 42) || tiff("II", 43);
    if (!little && !tiff("MM", 42) && !tiff("MM", 43))
        return Kind::None;
    big = start[little ? 2 : 3] == 43;
    return Kind::Tiff;
}

// Copies the picture whole, in reads as large as a read gives, while none
// of it is kept in memory longer than its write: exiftool then reads the
// picture's own bytes, by its own rules, whatever they find there. False:
// the picture is none of the kinds that hold EXIF data.
Result<bool> copyWhole(const ByteReader &read, qint64 size, Copy &copy)
{
    constexpr qint64 piece = 4LL * 1024 * 1024;
    qint64 at = 0;
    while (at < size) {
        Result<QByteArray> got = read(at, std::min(piece, size - at));
        if (!got)
            return got.error();
        // The file ended sooner than it did when it was opened.
        if (got->isEmpty())
            break;
        bool little = false, big = false;
        if (at == 0 && kindOf(got.value(), little, big) == Kind::None)
            return false;
        at += got->size();
        if (!copy.append(got.value()))
            break;
    }
    if (!copy.flush())
        return *copy.failure();
    // An empty file is no picture.
    return at > 0;
}

} // namespace

Result<bool> writeExifSource(const ByteReader &read, qint64 size, int out, const QString &outPath,
                             qint64 mostCopiedWhole)
{
    Copy copy(out, outPath);
    if (size <= std::min(mostCopiedWhole, kMostExifSourceBytes))
        return copyWhole(read, size, copy);
    Picture picture(read, size);
    const QByteArray start = picture.bytes(0, 8);
    bool little = false, big = false;
    const Kind kind = kindOf(start, little, big);
    std::optional<Error> walkFailure;
    if (kind == Kind::Jpeg)
        copyJpeg(picture, copy);
    else if (kind == Kind::Png)
        copyPng(picture, copy);
    else if (kind == Kind::Tiff)
        walkFailure = Tiff(picture, copy, little, big).copy();
    copy.flush();
    if (picture.failure())
        return *picture.failure();
    if (walkFailure)
        return *walkFailure;
    if (copy.failure())
        return *copy.failure();
    return kind != Kind::None;
}

} // namespace platform
