#include "lists/docmaker.h"
#include "platform/jpegreader.h"
#include "platform/pngreader.h"
#include "platform/tiffreader.h"
#include "support/jpegmaker.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::ErrorKind;

namespace
{

// The bytes of a JPEG whose scan data is cut `keep` bytes after it begins.
QByteArray cutInScan(const QByteArray &jpeg, qsizetype keep)
{
    return jpeg.left(jpegmaker::firstScanData(jpeg) + keep);
}

QByteArray cutAtShare(const QByteArray &jpeg, double share)
{
    const qsizetype data = jpegmaker::firstScanData(jpeg);
    return jpeg.left(data + qsizetype((jpeg.size() - data) * share));
}

// What every run does with a JPEG: the decoder's verdict.
bool decodes(const QString &path)
{
    return platform::readJpeg(path, 256).ok();
}

} // namespace

TEST(JpegData, TheRuleKeepsAllButAlmostNothing)
{
    const struct {
        qint64 rows, present;
        bool enough;
    } cases[] = {
        {20, 1, true}, {20, 0, false},   {21, 1, false},     {21, 2, true},     {1, 1, true},
        {1, 0, false}, {8125, 0, false}, {8125, 406, false}, {8125, 407, true}, {40, 40, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::enoughOfTheScan(c.rows, c.present), c.enough) << c.rows << " " << c.present;
}

// The walk over the first scan reaches as far as the data does, for every
// kind of file it measures, and the decoder of every run agrees with it.
TEST(JpegData, TheFirstScanIsMeasuredAsFarAsItsDataReaches)
{
    QTemporaryDir dir;
    const QImage photo = jpegmaker::photo(320, 480);
    const QByteArray baseline = jpegmaker::encode(photo);
    const QByteArray progressive = jpegmaker::encode(photo, {.progressive = true});
    const QByteArray restarts = jpegmaker::encode(photo, {.restartInterval = 7});
    const QByteArray arithmetic = jpegmaker::encode(photo, {.arithmetic = true});
    const QByteArray flatGrey = jpegmaker::flat({.width = 300, .height = 200, .components = 1});
    // The end of the first (DC) scan of the progressive file.
    const qsizetype secondScan =
        progressive.indexOf(QByteArray("\xFF\xDA", 2), jpegmaker::firstScanData(progressive));
    ASSERT_GT(secondScan, 0);
    const qsizetype secondTable = progressive.indexOf(QByteArray("\xFF\xC4", 2), secondScan);
    ASSERT_GT(secondTable, 0);
    constexpr qint64 photoRows = 30; // 480 rows of 16-pixel MCUs (4:2:0)
    const QByteArray endOfImage("\xFF\xD9", 2);
    const struct {
        const char *name;
        QByteArray bytes;
        qint64 rows, least, most; // rowsPresent in [least, most]
    } cases[] = {
        {"whole baseline", baseline, photoRows, photoRows, photoRows},
        {"baseline missing its last bytes", baseline.left(baseline.size() - 200), photoRows, 25, 29},
        {"baseline cut at 60 %", cutAtShare(baseline, 0.6), photoRows, 16, 19},
        {"baseline with 40 bytes of data", cutInScan(baseline, 40), photoRows, 0, 0},
        {"baseline without data", cutInScan(baseline, 0), photoRows, 0, 0},
        {"restart intervals cut at 30 %", cutAtShare(restarts, 0.3), photoRows, 7, 10},
        {"whole progressive", progressive, photoRows, photoRows, photoRows},
        {"progressive without its later scans", progressive.left(secondScan), photoRows, photoRows,
         photoRows},
        {"progressive cut in its first scan", cutInScan(progressive, 30), photoRows, 0, 1},
        {"grey, one component", flatGrey, 25, 25, 25},
        {"no Huffman tables: the standard ones",
         jpegmaker::flat({.width = 64, .height = 64, .huffmanTables = false}), 8, 8, 8},
        {"flat with restart intervals", jpegmaker::flat({.width = 200, .height = 64, .restartInterval = 5}),
         8, 8, 8},
        {"declared 65000 x 65000, no data",
         jpegmaker::flat({.width = 65000, .height = 65000, .scanData = false}), 8125, 0, 0},
        // Measured by libjpeg itself, decoding at an eighth of the size.
        {"arithmetic coding", arithmetic, photoRows, photoRows, photoRows},
        {"arithmetic coding cut at 50 %", cutAtShare(arithmetic, 0.5), photoRows, 13, 16},
        {"arithmetic coding with 10 bytes of data", cutInScan(arithmetic, 10), photoRows, 0, 0},
        // Data that a marker ends early, the file going on after it.
        {"arithmetic coding ended by a marker", cutInScan(arithmetic, 10) + endOfImage, photoRows, 0, 1},
        {"baseline ended by a marker", cutInScan(baseline, 40) + endOfImage, photoRows, 0, 0},
        // libjpeg refuses a table cut short; the scans before it are kept.
        {"progressive cut inside a later table", progressive.left(secondTable + 10), photoRows, photoRows,
         photoRows},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.jpg"));
        ASSERT_TRUE(docmaker::writeBytes(path, c.bytes));
        const auto facts = platform::inspectJpeg(path, QStringLiteral("case.jpg"));
        ASSERT_TRUE(facts.ok()) << facts.message().toStdString();
        EXPECT_EQ(facts->scanRows, c.rows);
        EXPECT_GE(facts->rowsPresent, c.least);
        EXPECT_LE(facts->rowsPresent, c.most);
        EXPECT_EQ(platform::inspectJpegBytes(c.bytes, QStringLiteral("case.jpg")).value().rowsPresent,
                  facts->rowsPresent);
        const bool enough = platform::checkJpegData(facts.value(), QStringLiteral("case.jpg")).ok();
        EXPECT_EQ(decodes(path), enough);
    }
}

// Wherever a file is cut, the walk and the decoder (which measures a file of
// one scan itself, as its rows arrive) come to the same verdict: one rule.
TEST(JpegData, TheDecoderAndTheWalkAgreeWhereverTheDataEnds)
{
    QTemporaryDir dir;
    // 40 rows of MCUs (80 unsubsampled): two whole rows are enough, one is not.
    const QImage photo = jpegmaker::photo(48, 640);
    const QByteArray files[] = {
        jpegmaker::encode(photo),
        jpegmaker::encode(photo, {.restartInterval = 3, .subsampled = false}),
        jpegmaker::encode(photo, {.arithmetic = true}),
        jpegmaker::encode(photo, {.progressive = true}),
    };
    for (const QByteArray &jpeg : files) {
        const qsizetype start = jpegmaker::firstScanData(jpeg);
        // Through the first rows, around the rule's line.
        int kept = 0, refused = 0;
        for (qsizetype at = start; at < start + 1000 && at < jpeg.size(); at += 3) {
            // A new file each time: rewriting one makes the file system write it out.
            const QString path = dir.filePath(QStringLiteral("cut-%1.jpg").arg(at));
            const auto removed = qScopeGuard([&path] { QFile::remove(path); });
            ASSERT_TRUE(docmaker::writeBytes(path, jpeg.left(at)));
            const auto facts = platform::inspectJpeg(path, QStringLiteral("cut.jpg"));
            ASSERT_TRUE(facts.ok()) << facts.message().toStdString();
            const bool enough = platform::checkJpegData(facts.value(), QStringLiteral("cut.jpg")).ok();
            EXPECT_EQ(platform::readJpeg(path, 32).ok(), enough) << "cut at " << at << " of " << jpeg.size();
            (enough ? kept : refused)++;
        }
        EXPECT_GT(refused, 0);
        EXPECT_GT(kept, 0);
    }
}

TEST(JpegData, AGiantDeclaredWithoutItsDataIsDamagedWithoutTakingMemory)
{
    QTemporaryDir dir;
    for (const bool progressive : {false, true}) {
        const QByteArray tiny =
            jpegmaker::flat({.width = 65000, .height = 65000, .progressive = progressive, .scanData = false});
        ASSERT_LT(tiny.size(), 200);
        const QString path = dir.filePath(QStringLiteral("giant.jpg"));
        ASSERT_TRUE(docmaker::writeBytes(path, tiny));
        ASSERT_TRUE(testsupport::restartPeakMemory());
        const qint64 before = testsupport::peakMemoryMb();
        const auto read = platform::readJpeg(path, 20000);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.kind(), ErrorKind::Damaged);
        EXPECT_EQ(read.message(), "The picture is damaged: almost all of its picture data is missing");
        EXPECT_LT(testsupport::peakMemoryMb() - before, 64);
        const auto passed = platform::inspectJpeg(path, QStringLiteral("giant.jpg"));
        ASSERT_TRUE(passed.ok());
        EXPECT_EQ(platform::checkJpegData(passed.value(), QStringLiteral("giant.jpg")).message(),
                  "giant.jpg is damaged: almost all of its picture data is missing");
    }
}

// A file of several scans is decoded with all its coefficients at hand: past
// the working memory it is too large to decode, and says so with its size;
// a file of one scan of the same size needs no such memory.
TEST(JpegData, ProgressivePicturesPastTheWorkingMemoryAreTooLargeToDecode)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        jpegmaker::Flat flat;
        qint64 workingBytes;
    } cases[] = {
        {"progressive 9800 x 9800, 4:4:4",
         {.width = 9800, .height = 9800, .progressive = true},
         1225LL * 1225 * 128 * 3},
        {"progressive grey 9800 x 9800",
         {.width = 9800, .height = 9800, .components = 1, .progressive = true},
         1225LL * 1225 * 128},
        {"baseline 9800 x 9800, 4:4:4", {.width = 9800, .height = 9800}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("big.jpg"));
        ASSERT_TRUE(docmaker::writeBytes(path, jpegmaker::flat(c.flat)));
        const auto facts = platform::inspectJpeg(path, QStringLiteral("big.jpg"));
        ASSERT_TRUE(facts.ok()) << facts.message().toStdString();
        EXPECT_EQ(facts->workingBytes, c.workingBytes);
        EXPECT_EQ(facts->rowsPresent, facts->scanRows);
        EXPECT_TRUE(platform::checkJpegData(facts.value(), QStringLiteral("big.jpg")).ok());
        const bool fits = c.workingBytes <= platform::maxJpegWorkingBytes;
        const auto decodable = platform::checkJpegDecodable(facts.value(), QStringLiteral("big.jpg"));
        const auto read = platform::readJpeg(path, 1000);
        EXPECT_EQ(decodable.ok(), fits);
        EXPECT_EQ(read.ok(), fits) << read.message().toStdString();
        if (!fits) {
            EXPECT_EQ(decodable.kind(), ErrorKind::TooLarge);
            EXPECT_EQ(decodable.message(), "big.jpg is too large to decode (9800 × 9800)");
            EXPECT_EQ(read.kind(), ErrorKind::TooLarge);
            EXPECT_EQ(read.message(), "The picture is too large to decode (9800 × 9800)");
        } else {
            EXPECT_EQ(read->image.size(), QSize(1000, 1000));
            EXPECT_EQ(QColor(read->image.pixel(500, 500)).lightness(), 128);
        }
    }
}

// No picture reader opens anything but a regular file, and none waits on a
// pipe: each refuses it at once.
TEST(PictureReaders, OpenOnlyRegularFilesAndNeverWaitOnAPipe)
{
    QTemporaryDir dir;
    for (const char *ending : {"jpg", "png", "tif"}) {
        const QString folder = dir.filePath(QStringLiteral("folder.%1").arg(ending));
        const QString pipe = dir.filePath(QStringLiteral("pipe.%1").arg(ending));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    }
    const struct {
        const char *name;
        ErrorKind kind;
        const char *line;
    } cases[] = {
        {"folder.jpg", ErrorKind::Unsupported, "folder.jpg is a folder, not a document"},
        {"pipe.jpg", ErrorKind::Unsupported, "pipe.jpg is not a document file (a pipe or a device)"},
        {"gone.jpg", ErrorKind::NotFound, "gone.jpg could not be found"},
    };
    for (const auto &c : cases) {
        const auto facts = platform::inspectJpeg(dir.filePath(c.name), c.name);
        ASSERT_FALSE(facts.ok()) << c.name;
        EXPECT_EQ(facts.kind(), c.kind);
        EXPECT_EQ(facts.message(), c.line);
    }
    for (const char *name : {"folder", "pipe", "gone"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        EXPECT_FALSE(platform::readJpeg(path + ".jpg", 100).ok());
        EXPECT_FALSE(platform::readJpegFacts(path + ".jpg").ok());
        EXPECT_FALSE(platform::readPng(path + ".png", 100).ok());
        EXPECT_EQ(platform::readPngDpi(path + ".png"), 0);
        EXPECT_FALSE(platform::probeTiff(path + ".tif").ok);
        EXPECT_TRUE(platform::readTiffPage(path + ".tif", 0, 100).image.isNull());
    }
}

// Bytes that are not quite a JPEG neither crash the walk nor make it and the
// decoder disagree.
TEST(JpegData, DamagedBytesAreJudgedAsTheDecoderJudgesThem)
{
    QTemporaryDir dir;
    const QImage photo = jpegmaker::photo(64, 96);
    const QByteArray sources[] = {
        jpegmaker::encode(photo, {.restartInterval = 2}),
        jpegmaker::encode(photo, {.progressive = true}),
    };
    quint32 seed = 2024;
    const auto random = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (const QByteArray &source : sources) {
        const qsizetype data = jpegmaker::firstScanData(source);
        for (int i = 0; i < 150; ++i) {
            QByteArray bent = source;
            // A few bytes anywhere in the scan data: bad codes, stray markers.
            for (quint32 n = 0; n < 1 + random(4); ++n)
                bent[data + qsizetype(random(quint32(bent.size() - data)))] = char(random(256));
            bent = bent.left(data + qsizetype(random(quint32(bent.size() - data + 1))));
            // A new file each time: rewriting one makes the file system write it out.
            const QString path = dir.filePath(QStringLiteral("bent-%1.jpg").arg(i));
            const auto removed = qScopeGuard([&path] { QFile::remove(path); });
            ASSERT_TRUE(docmaker::writeBytes(path, bent));
            const auto facts = platform::inspectJpeg(path, QStringLiteral("bent.jpg"));
            const auto read = platform::readJpeg(path, 64);
            if (!facts.ok()) {
                EXPECT_FALSE(read.ok()) << i;
                continue;
            }
            // The decoder may refuse for reasons of its own later on, never
            // keep what the rule refuses nor refuse by the rule what it keeps.
            const bool enough = platform::checkJpegData(facts.value(), QStringLiteral("bent.jpg")).ok();
            if (!enough) {
                EXPECT_FALSE(read.ok()) << i;
            }
            if (!read.ok() && read.message().contains(QLatin1String("almost all"))) {
                EXPECT_FALSE(enough) << i;
            }
        }
    }
}

// A PNG is judged by its compressed data before its picture is made: data
// that zlib could not expand to the rows the header declares (it gives at
// most 1032 bytes a byte) is damaged at once; a file as packed as zlib packs
// is read, and one cut later in its data is left to the decoder, as always.
TEST(PngData, DataThatCannotHoldTheDeclaredRowsIsDamagedBeforeItsPicture)
{
    QTemporaryDir dir;
    // One colour, packed as tightly as zlib packs (about 800 bytes a byte):
    // the most any real file is packed.
    QImage flat(3000, 3000, QImage::Format_RGB32);
    flat.fill(Qt::white);
    const auto pngOf = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 0);
        return bytes;
    };
    const QByteArray photo = pngOf(jpegmaker::photo(300, 200));
    const QString damaged =
        QStringLiteral("The picture is damaged: almost all of its picture data is missing");
    const struct {
        const char *name;
        QByteArray bytes;
        QString failure; // empty: read whole
    } cases[] = {
        {"declared 65000 x 65000, a pixel's data", docmaker::pngDeclaring(65000, 65000), damaged},
        {"as packed as zlib packs", pngOf(flat), {}},
        {"a photo", photo, {}},
        {"a photo cut in its data", photo.left(photo.size() * 2 / 3),
         QStringLiteral("The picture cannot be decoded (Read Error)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("case.png");
        ASSERT_TRUE(docmaker::writeBytes(path, c.bytes));
        const auto read = platform::readPng(path, 20000);
        EXPECT_EQ(read.ok(), c.failure.isEmpty());
        if (!read.ok()) {
            EXPECT_EQ(read.kind(), ErrorKind::Damaged);
            EXPECT_EQ(read.message(), c.failure);
        }
    }
}
