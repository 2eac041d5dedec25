/*
 * Serves bytes one by one from a block of the device held in memory. Both ways to open hand an
 * open device to the constructor, which loads the first block. The position is the block's start
 * plus an offset into it: reading raises the offset and loads the next block once it is used up,
 * and moving shifts the offset or loads an earlier block.
 */
#include "rename/bufferedbinaryinputstream.h"

#include <QBuffer>
#include <QFile>

std::unique_ptr<BufferedBinaryInputStream> BufferedBinaryInputStream::Open(const QString &file, bool,
                                                                           qint64 bufferSize, QString *error)
{
    auto device = std::make_unique<QFile>(file);
    if (!device->open(QIODevice::ReadOnly)) {
        if (error)
            *error = device->errorString();
        return nullptr;
    }
    return std::make_unique<BufferedBinaryInputStream>(std::move(device),
                                                       bufferSize < 1 ? kDefaultBufferSize : bufferSize);
}

std::unique_ptr<BufferedBinaryInputStream> BufferedBinaryInputStream::Open(const QByteArray &text, bool,
                                                                           qint64 bufferSize)
{
    auto device = std::make_unique<QBuffer>();
    device->setData(text);
    device->open(QIODevice::ReadOnly);
    return std::make_unique<BufferedBinaryInputStream>(std::move(device),
                                                       bufferSize < 1 ? kDefaultBufferSize : bufferSize);
}

// The length is asked of mStream, since the parameter is already empty by then; mStream must stay
// declared before mLength.
BufferedBinaryInputStream::BufferedBinaryInputStream(std::unique_ptr<QIODevice> stream, qint64 bufferSize)
    : mStream(std::move(stream)), mBufferSize(bufferSize), mLength(mStream->size())
{
    refill();
}

BufferedBinaryInputStream::~BufferedBinaryInputStream() = default;

void BufferedBinaryInputStream::refill()
{
    // Noted before the read, which moves the device's own position past the block.
    mLastFilePosition = mStream->pos();
    mBuffer = mStream->read(mBufferSize);
    mOffsetInBuffer = 0;
}

quint8 BufferedBinaryInputStream::ReadUInt8()
{
    if (mOffsetInBuffer >= mBuffer.size())
        refill();
    else if (mOffsetInBuffer < 0)
        return 0;
    if (isEOF() || mOffsetInBuffer >= mBuffer.size())
        return 0;
    return quint8(mBuffer.at(mOffsetInBuffer++));
}

void BufferedBinaryInputStream::setPosition(qint64 p)
{
    if (p >= mLastFilePosition && p <= mLastFilePosition + mBuffer.size()) {
        mOffsetInBuffer = p - mLastFilePosition;
        return;
    }
    if (p >= mLastFilePosition || p < 0)
        return;
    qint64 start = mLastFilePosition - mBufferSize;
    qint64 count = mBufferSize;
    // With less than a block ahead of the buffer, only the bytes before p are loaded. With a
    // buffer starting at 5, blocks of 8 and p = 3, bytes 0 to 2 are read, the offset 3 is their
    // end, and the next ReadUInt8 refills from 3.
    if (start < 0) {
        start = 0;
        count = p;
    }
    mStream->seek(start);
    mLastFilePosition = start;
    mBuffer = mStream->read(count);
    mOffsetInBuffer = p - start;
}

void BufferedBinaryInputStream::Close()
{
    if (mStream)
        mStream->close();
}
