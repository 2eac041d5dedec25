// The end of qf's writer pipelines: what the writer hands over in pieces of
// any size reaches the file whole and in order, and a write that fails keeps
// its reason in the user's words, however much was gathered before it.

#include "platform/fileoutput.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{
using platform::FileOutputPipeline;

// Bytes that differ from one position to the next, so a piece written twice,
// dropped or out of order shows.
QByteArray counting(qsizetype size, int from)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((from + i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(FileOutput, PiecesOfEverySizeReachTheFileWholeAndInOrder)
{
    constexpr qsizetype block = qsizetype(FileOutputPipeline::kBlockBytes);
    const struct {
        const char *what;
        std::vector<qsizetype> pieces;
    } cases[] = {
        {"nothing", {}},
        {"a byte at a time", std::vector<qsizetype>(3000, 1)},
        {"a block less a byte, then bytes over its end", {block - 1, 1, 1, 5}},
        {"a block exactly, twice", {block, block}},
        {"a few bytes, then a piece larger than a block", {10, 3 * block + 17, 4}},
        {"a piece that fills the rest of the block and passes it", {block / 2, block / 2 + 1, block - 2}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("out.pdf");
        QByteArray expected;
        {
            FileOutputPipeline output(path);
            ASSERT_TRUE(output.ok());
            for (const qsizetype size : c.pieces) {
                const QByteArray piece = counting(size, int(expected.size()));
                output.write(reinterpret_cast<const unsigned char *>(piece.constData()),
                             size_t(piece.size()));
                expected += piece;
            }
            output.finish();
            EXPECT_TRUE(output.ok());
        }
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written.readAll() == expected);
    }
}

// A full disk (/dev/full) fails the write that reaches it: the bytes held
// back at finish(), a piece past a block at once; either way with the reason
// in the user's words, and nothing is written after it. Nothing throws: the
// writer finishes its pipelines from destructors too, where a throw would end
// the process.
TEST(FileOutput, AFullDiskFailsWithItsReasonWhereverTheBytesWereHeld)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const QByteArray small = counting(100, 0);
    const QByteArray large = counting(qsizetype(FileOutputPipeline::kBlockBytes) + 1, 0);
    for (const QByteArray *piece : {&small, &large}) {
        SCOPED_TRACE(piece->size());
        FileOutputPipeline output("/dev/full");
        const auto write = [&] {
            output.write(reinterpret_cast<const unsigned char *>(piece->constData()), size_t(piece->size()));
        };
        EXPECT_NO_THROW(write());
        EXPECT_EQ(output.ok(), piece == &small) << "held back until finish()";
        EXPECT_NO_THROW(output.finish());
        EXPECT_FALSE(output.ok());
        EXPECT_EQ(output.reason(), "the disk is full");
        EXPECT_NO_THROW(write());
        EXPECT_NO_THROW(output.finish());
        EXPECT_FALSE(output.ok());
    }
}

} // namespace
