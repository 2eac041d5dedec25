#pragma once
// A read-ahead byte reader over a file or over bytes in memory, with a read
// position that may move back by at most one block. The CSV reader takes its
// input one byte at a time from here, so it does no input/output per byte.
// One thread at a time.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class BufferedBinaryInputStream
{
public:
    static constexpr qint64 kDefaultBufferSize = 131072;

    // A file or bytes; `flag` is accepted and has no effect (reading only).
    // A size below 1 becomes the default. No stream when the file cannot be
    // opened; `error` then holds the reason.
    static std::unique_ptr<BufferedBinaryInputStream> Open(const QString &file, bool flag = false,
                                                           qint64 bufferSize = kDefaultBufferSize,
                                                           QString *error = nullptr);
    static std::unique_ptr<BufferedBinaryInputStream> Open(const QByteArray &text, bool flag = false,
                                                           qint64 bufferSize = kDefaultBufferSize);

    // Takes an open device; `bufferSize` must be at least 1.
    BufferedBinaryInputStream(std::unique_ptr<QIODevice> stream, qint64 bufferSize);
    ~BufferedBinaryInputStream();

    // The next byte; 0 at the end, where the position stays.
    quint8 ReadUInt8();

    qint64 position() const { return mLastFilePosition + mOffsetInBuffer; }
    // Within the buffered range no input/output; before it the block before
    // the buffer is loaded. Beyond the buffered range nothing changes.
    void setPosition(qint64 p);
    bool isEOF() const { return position() >= mLength; }
    qint64 Length() const { return mLength; }
    void Close();

private:
    void refill();

    std::unique_ptr<QIODevice> mStream;
    QByteArray mBuffer;
    qint64 mBufferSize;
    qint64 mLastFilePosition = 0;
    qint64 mOffsetInBuffer = 0;
    qint64 mLength = 0; // taken once: the input does not change while it is read
};
