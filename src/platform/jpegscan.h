#pragma once
// How far the data of a JPEG's first scan reaches, told without decoding the
// picture: the scan's Huffman codes are walked as libjpeg walks them (the
// same bits for every block, a bad code taken as libjpeg takes it, restart
// markers where libjpeg looks for them), but no coefficient is kept and
// nothing is allocated, so a file that claims 65000 x 65000 pixels costs what
// its bytes cost. libjpeg itself has read the header first: the frame, the
// tables and the first scan's own header come from its decompress object.
//
// A first scan that is arithmetic-coded, or a progressive scan of AC bands or
// of refinement bits only, is not measured (`measured` false): the JPEG
// reader has libjpeg measure the first kind where it can (jpegreader.h).
//
// Values only; any thread may call; nothing throws.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <memory>

struct jpeg_decompress_struct;

namespace platform
{

// The bytes of a file or of memory, handed out a chunk at a time. A file is
// read with pread(), so the descriptor's own offset is never moved and two
// feeds may read one descriptor at once.
class ByteFeed
{
public:
    explicit ByteFeed(QByteArrayView bytes, qint64 from = 0);
    ByteFeed(int fd, qint64 from);

    // The next chunk; empty at the end of the data (or when the file cannot
    // be read further).
    QByteArrayView next();
    // The error (errno) a read of the file met, 0 when none: where it met
    // one, the data ends for the reader, but not for the file.
    int readError() const { return m_readError; }
    // Where the next chunk begins, from the start of the data.
    qint64 position() const { return m_position; }
    // The data ends at `end` from now on.
    void limit(qint64 end) { m_end = end; }

private:
    int m_fd = -1;
    QByteArrayView m_bytes;
    qint64 m_position = 0;
    qint64 m_end = -1; // -1: where the file or the memory ends
    int m_readError = 0;
    std::unique_ptr<char[]> m_buffer;
};

struct ScanReach {
    qint64 rows = 0;        // the rows of MCUs the first scan declares
    qint64 rowsPresent = 0; // the rows whose data is there in full
    bool measured = false;  // false: the scan is of a kind not measured
    // Why libjpeg would refuse to decode the scan at all ("" when it would not).
    QString invalid;
};

// `cinfo` has read the header up to the first scan's data (jpeg_read_header);
// `data` gives the bytes from there on. `untilEnough` ends the walk once the
// rows there whole are enough for the JPEG reader's rule (enoughOfTheScan),
// with rowsPresent then that many.
ScanReach measureFirstScan(const jpeg_decompress_struct &cinfo, ByteFeed &data, bool untilEnough = false);

// Where a decoder should be told the data ends: where it does, or at the
// start of a marker segment (a table, a scan's header) that the end of the
// data cuts through. libjpeg takes a scan cut short for what it holds, but
// refuses a cut segment outright, and with it every scan before. `data`
// starts in the first scan's data; the answer counts from the start of the
// data, as ByteFeed::position() does.
qint64 wholeSegmentsEnd(ByteFeed &data);

} // namespace platform
