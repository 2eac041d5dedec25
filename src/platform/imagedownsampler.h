#pragma once
// Shrinks a picture while its rows arrive one by one: each target pixel is the
// average of the source pixels that fall on it. Memory is the target picture
// plus one row of sums, whatever the source size.

#include <QImage>
#include <QSize>
#include <vector>

namespace platform
{

// The size that fits `source` into maxSide on its longer side, proportions
// kept; the source size itself when it fits already or maxSide <= 0.
QSize fitWithin(const QSize &source, int maxSide);

class AreaDownsampler
{
public:
    // Writes into `target` (RGB32, already allocated at the target size).
    AreaDownsampler(const QSize &source, QImage &target);

    // Source rows in order, top first; `row` holds source-width opaque pixels.
    void pushRow(const QRgb *row);
    bool complete() const { return m_sourceRow == m_source.height(); }

private:
    void flush();

    QSize m_source;
    QImage &m_target;
    std::vector<int> m_column;      // target column of each source column
    std::vector<int> m_columnCount; // source columns that fall on each target column
    std::vector<quint64> m_sum;     // r, g, b sums of the target row in progress
    int m_sourceRow = 0;
    int m_targetRow = 0;
    int m_rowsInSum = 0;
};

} // namespace platform
