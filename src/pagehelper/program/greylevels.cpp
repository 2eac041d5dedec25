#include "greylevels.h"

#include "platform/picturememory.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pagehelper
{

namespace
{

// The formats whose pixels are read here one 32-bit word at a time; any
// other goes through Qt whole.
bool readDirectly(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The grey level of every pixel value met so far, in a table addressed by a
// hash of the value. A value not in it is converted by Qt with the others
// missing from its row, in the page's own format and colour space, so each
// level is Qt's by construction whatever rule Qt follows.
class GreyLevels
{
public:
    explicit GreyLevels(const QImage &page)
        : m_format(page.format()), m_space(page.colorSpace()), m_keys(kSlots, 0u), m_levels(kSlots, 0)
    {
        // Every slot starts as the value 0 with its true level.
        const QRgb zero = 0;
        const QImage level = qtLevels(&zero, 1);
        m_ok = !level.isNull();
        if (m_ok)
            std::fill(m_levels.begin(), m_levels.end(), int(level.constScanLine(0)[0]));
    }

    bool ok() const { return m_ok; }

    // The levels of `width` pixels; false when Qt could not convert.
    bool row(const QRgb *from, int width, uchar *to)
    {
        m_missing.clear();
        m_missingSlots.clear();
        m_pending.clear();
        QRgb last = from[0] ^ 1u; // differs from the first pixel
        int lastLevel = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = from[x];
            if (pixel != last) {
                const quint32 slot = (pixel * 0x9E3779B1u) >> (32 - kSlotBits);
                if (m_keys[slot] != pixel) {
                    // Asked for with the row's other misses; until then the
                    // slot names its place among them.
                    m_keys[slot] = pixel;
                    m_levels[slot] = kPending + int(m_missing.size());
                    m_missing.push_back(pixel);
                    m_missingSlots.push_back(slot);
                }
                last = pixel;
                lastLevel = m_levels[slot];
            }
            if (lastLevel < kPending)
                to[x] = uchar(lastLevel);
            else
                m_pending.push_back({x, lastLevel - kPending});
        }
        if (m_missing.empty())
            return true;
        const QImage levels = qtLevels(m_missing.data(), int(m_missing.size()));
        if (levels.isNull())
            return false;
        const uchar *got = levels.constScanLine(0);
        for (size_t i = 0; i < m_missing.size(); ++i)
            if (m_keys[m_missingSlots[i]] == m_missing[i])
                m_levels[m_missingSlots[i]] = got[i];
        for (const Pending &pending : m_pending)
            to[pending.x] = got[pending.index];
        return true;
    }

private:
    static constexpr int kSlotBits = 16;
    static constexpr size_t kSlots = size_t(1) << kSlotBits;
    static constexpr int kPending = 256; // levels from here on name a pixel still to convert
    struct Pending {
        int x;
        int index;
    };

    QImage qtLevels(const QRgb *pixels, int count) const
    {
        QImage batch(reinterpret_cast<const uchar *>(pixels), count, 1, qsizetype(count) * 4, m_format);
        if (m_space.isValid())
            batch.setColorSpace(m_space);
        return batch.convertToFormat(QImage::Format_Grayscale8);
    }

    QImage::Format m_format;
    QColorSpace m_space;
    bool m_ok = false;
    std::vector<quint32> m_keys;
    std::vector<int> m_levels;
    std::vector<QRgb> m_missing;
    std::vector<quint32> m_missingSlots;
    std::vector<Pending> m_pending;
};

// Calls `each(y, levels)` with the grey levels of every row of the page in
// turn; false when the page could not be converted.
template <typename Each> bool forEachGreyRow(const QImage &page, Each each)
{
    const int width = page.width();
    if (page.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < page.height(); ++y)
            each(y, page.constScanLine(y));
        return true;
    }
    if (!readDirectly(page.format())) {
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        return !grey.isNull() && forEachGreyRow(grey, each);
    }
    GreyLevels levels(page);
    if (!levels.ok())
        return false;
    std::vector<uchar> row(static_cast<size_t>(width));
    for (int y = 0; y < page.height(); ++y) {
        if (!levels.row(reinterpret_cast<const QRgb *>(page.constScanLine(y)), width, row.data()))
            return false;
        each(y, row.data());
    }
    return true;
}

} // namespace

QImage greyPage(const QImage &page)
{
    if (page.isNull())
        return {};
    QImage grey = platform::newPicture(page.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const size_t width = size_t(page.width());
    const size_t line = size_t(grey.bytesPerLine());
    // Whole rows written, padding too: the memory may hold an earlier page.
    const bool done = forEachGreyRow(page, [&](int y, const uchar *levels) {
        uchar *to = grey.scanLine(y);
        std::memcpy(to, levels, width);
        std::fill(to + width, to + line, uchar(0));
    });
    return done ? grey : QImage();
}

QImage oneBitPage(const QImage &page, int blackBelow)
{
    if (page.isNull())
        return {};
    QImage bits = platform::newPicture(page.size(), QImage::Format_Mono);
    if (bits.isNull())
        return {};
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const int width = page.width();
    const size_t line = size_t(bits.bytesPerLine());
    const bool done = forEachGreyRow(page, [&](int y, const uchar *levels) {
        uchar *to = bits.scanLine(y);
        std::fill(to, to + line, uchar(0));
        const int whole = width & ~7;
        for (int x = 0; x < whole; x += 8) {
            uchar byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                byte |= uchar((levels[x + bit] < blackBelow) << (7 - bit));
            to[x >> 3] = byte;
        }
        for (int x = whole; x < width; ++x)
            if (levels[x] < blackBelow)
                to[x >> 3] |= uchar(0x80 >> (x & 7));
    });
    return done ? bits : QImage();
}

} // namespace pagehelper
