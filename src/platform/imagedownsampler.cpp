/*
 * Averages blocks of source pixels into a smaller picture, row by row. Columns are mapped once at
 * the start and rows as they arrive; colour sums gather until the target row changes, then are
 * divided, written out and cleared. The target is held by reference, so it must outlive the work.
 */
#include "platform/imagedownsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform
{

// 4000 x 3000 into 1000 gives 1000 x 750. For 5000 x 1 into 100 the height rounds to 0 and is
// raised to 1, so no side vanishes.
QSize fitWithin(const QSize &source, int maxSide)
{
    if (maxSide <= 0 || (source.width() <= maxSide && source.height() <= maxSide))
        return source;
    const double scale = double(maxSide) / std::max(source.width(), source.height());
    const int width = std::clamp(int(std::lround(source.width() * scale)), 1, maxSide);
    const int height = std::clamp(int(std::lround(source.height() * scale)), 1, maxSide);
    return {width, height};
}

AreaDownsampler::AreaDownsampler(const QSize &source, QImage &target)
    : m_source(source), m_target(target), m_column(size_t(source.width())),
      m_columnCount(size_t(target.width()), 0), m_sum(size_t(target.width()) * 3, 0)
{
    const qint64 sourceWidth = source.width();
    const qint64 targetWidth = target.width();
    // 5 source columns on 2 target columns map to 0, 0, 0, 1, 1, with counts 3 and 2: blocks
    // differ in width, so each keeps its own divisor.
    for (qint64 x = 0; x < sourceWidth; ++x) {
        const int column = int(x * targetWidth / sourceWidth);
        m_column[size_t(x)] = column;
        ++m_columnCount[size_t(column)];
    }
}

void AreaDownsampler::pushRow(const QRgb *row)
{
    if (complete())
        return;
    const qint64 targetRow = qint64(m_sourceRow) * m_target.height() / m_source.height();
    if (targetRow != m_targetRow)
        flush();
    m_targetRow = int(targetRow);

    // Equal sizes need no averaging. m_rowsInSum stays 0 here, which makes flush() do nothing.
    if (m_source.width() == m_target.width() && m_source.height() == m_target.height()) {
        std::memcpy(m_target.scanLine(m_targetRow), row, size_t(m_source.width()) * sizeof(QRgb));
    } else {
        for (int x = 0; x < m_source.width(); ++x) {
            quint64 *sum = &m_sum[size_t(m_column[size_t(x)]) * 3];
            sum[0] += qRed(row[x]);
            sum[1] += qGreen(row[x]);
            sum[2] += qBlue(row[x]);
        }
        ++m_rowsInSum;
    }
    ++m_sourceRow;
    // No later row will come to push out the last target row.
    if (complete())
        flush();
}

void AreaDownsampler::flush()
{
    if (m_rowsInSum == 0)
        return;
    auto *out = reinterpret_cast<QRgb *>(m_target.scanLine(m_targetRow));
    for (int x = 0; x < m_target.width(); ++x) {
        const quint64 count = quint64(m_columnCount[size_t(x)]) * quint64(m_rowsInSum);
        quint64 *sum = &m_sum[size_t(x) * 3];
        if (count == 0)
            out[x] = qRgb(255, 255, 255);
        else
            out[x] = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
        sum[0] = sum[1] = sum[2] = 0;
    }
    m_rowsInSum = 0;
}

} // namespace platform
