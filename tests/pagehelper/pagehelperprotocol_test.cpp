// Pictures between the page helper and the application: every format a run's
// page may have crosses whole and sealed, and an answer that misdescribes its
// picture is refused before a pixel is read.

#include "pagehelper/pagehelperprotocol.h"
#include "picturehandover.h"

#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace protocol = platform::pagehelper;

namespace
{

protocol::Answer describe(const QImage &image)
{
    protocol::Answer answer;
    answer.ok = true;
    answer.width = image.width();
    answer.height = image.height();
    answer.bytesPerLine = int(image.bytesPerLine());
    answer.format = image.format();
    answer.colorTable = image.colorTable();
    return answer;
}

QImage sample(QImage image)
{
    // Odd sizes, so that rows carry padding.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           image.format() == QImage::Format_Mono         ? uint((x + y) % 2)
                           : image.format() == QImage::Format_Grayscale8 ? qRgb(x * 9, x * 9, x * 9)
                                                                         : qRgb(x * 9, y * 7, 100));
    if (image.format() == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return image;
}

} // namespace

TEST(PageHelperProtocol, EachPageFormatCrossesWholeAndSealed)
{
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_Grayscale8, QImage::Format_Mono}) {
        // Made in shared memory as the helper's readers make them, and on the heap.
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(format) << (shared ? " shared" : " heap"));
            QImage made = shared ? pagehelper::newSharedPicture(QSize(23, 7), format) : QImage(23, 7, format);
            ASSERT_FALSE(made.isNull());
            made = sample(std::move(made));
            const QImage expected = made.copy();
            const protocol::Answer answer = describe(made);
            QByteArray packet = protocol::encode(answer);
            protocol::Answer decoded;
            ASSERT_TRUE(protocol::decode(packet, decoded));
            const int fd = pagehelper::pictureToMemory(std::move(made));
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::fcntl(fd, F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_SHRINK),
                      F_SEAL_WRITE | F_SEAL_SHRINK);
            const QImage received = protocol::pictureFromMemory(decoded, fd);
            ASSERT_FALSE(received.isNull());
            EXPECT_EQ(received.format(), format);
            EXPECT_EQ(received, expected);
        }
    }
}

TEST(PageHelperProtocol, AnAnswerThatMisdescribesItsPictureIsRefused)
{
    const QImage mono = sample(QImage(100, 10, QImage::Format_Mono));
    struct Case {
        const char *name;
        void (*spoil)(protocol::Answer &);
    };
    const Case cases[] = {
        {"rows shorter than the width", [](protocol::Answer &a) { a.bytesPerLine = 4; }},
        {"a 1-bit picture without its colours", [](protocol::Answer &a) { a.colorTable.clear(); }},
        {"colours for a picture that has none",
         [](protocol::Answer &a) {
             a.format = QImage::Format_Grayscale8;
             a.bytesPerLine = 100;
         }},
        {"more rows than the file holds", [](protocol::Answer &a) { a.height = 1000; }},
        {"a format not handed over",
         [](protocol::Answer &a) {
             a.format = QImage::Format_ARGB32;
             a.colorTable.clear();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        protocol::Answer answer = describe(mono);
        c.spoil(answer);
        protocol::Answer decoded;
        // Refused when the answer is read, or at the latest when its picture is.
        const bool refused = !protocol::decode(protocol::encode(answer), decoded) ||
                             protocol::pictureFromMemory(decoded, pagehelper::pictureToMemory(mono)).isNull();
        EXPECT_TRUE(refused);
    }
    // Unspoiled, the same picture is taken.
    protocol::Answer answer;
    ASSERT_TRUE(protocol::decode(protocol::encode(describe(mono)), answer));
    EXPECT_EQ(protocol::pictureFromMemory(answer, pagehelper::pictureToMemory(mono)), mono);
}

namespace
{

// A packet as a lying or broken peer might send it: the fields of an answer
// up to its colour table, then whatever follows.
QByteArray answerHead(qint32 format, quint32 colors)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << quint32(0x50474153) << true << qint32(platform::ErrorKind::Damaged) << QString() << qint32(1)
        << qint32(10) << qint32(10) << qint32(12) << format << colors;
    return packet;
}

QByteArray requestWithKept(quint32 kept)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << quint32(0x50475251) << qint32(protocol::Op::Page) << QString("a.pdf") << QString() << qint32(0)
        << qint32(100) << qint32(100) << 72.0 << quint64(0) << quint64(0) << kept << quint64(1);
    return packet;
}

// A request of `op` whose shape, band, memory and kind of file are the
// numbers given, whatever they are (a kind of -1: by the name's ending).
QByteArray requestWith(qint32 shape, qint32 bandTop = 0, qint32 bandRows = 0,
                       protocol::Op op = protocol::Op::Page, qint64 memoryBytes = 0, qint32 kind = -1)
{
    protocol::Request request;
    request.op = op;
    request.path = "a.pdf";
    // The shape, the box, the band, the memory and the kind close the packet.
    QByteArray packet = protocol::encode(request);
    packet.chop(28);
    QDataStream out(&packet, QIODevice::Append);
    out << shape << qint32(protocol::Box::Crop) << bandTop << bandRows << memoryBytes << kind;
    return packet;
}

// A page count of a file to be read as `kind`, whatever it is.
QByteArray requestReadAs(qint32 kind)
{
    return requestWith(qint32(protocol::Shape::Colour), 0, 0, protocol::Op::Pages, 0, kind);
}

QByteArray requestShaped(qint32 shape)
{
    return requestWith(shape);
}

// A request of `op` for `page`, `maxWidth` wide, as it is encoded.
QByteArray requestOf(protocol::Op op, int page, int maxWidth = 0)
{
    protocol::Request request;
    request.op = op;
    request.path = "a.pdf";
    request.page = page;
    request.maxWidth = maxWidth;
    return protocol::encode(request);
}

QByteArray requestBanded(qint32 bandTop, qint32 bandRows, protocol::Op op = protocol::Op::Page)
{
    return requestWith(qint32(protocol::Shape::Colour), bandTop, bandRows, op);
}

} // namespace

// Counts and kinds in a packet are checked before they are used: no list is
// made to the size a packet claims, and no number becomes a format or a kind
// that does not exist.
TEST(PageHelperProtocol, PacketsThatLieAboutCountsOrKindsAreRefused)
{
    const struct {
        const char *name;
        QByteArray packet;
    } cases[] = {
        {"a format that does not exist and a colour count of billions",
         QByteArray::fromHex(
             "504741530100000003ffffffff000000000000006400000032d7d7d7d7d7d7d7d7d7d7d7d7d70000019000"
             "000004000000004072c00000000000000000020000000000000000000000000000000200630000000000"
             "000000")},
        {"a format that does not exist, a request inside",
         QByteArray::fromHex(
             "504741530100000003ffffffff00000000004072c000000000000000001200000000000000000000000000"
             "000002006300005b00002600000050475251000000000300000014272f0074006d")},
        {"billions of colours", answerHead(QImage::Format_Mono, 0xffffffffu)},
        {"more colours than a picture has", answerHead(QImage::Format_Mono, protocol::maxColors + 1)},
        {"a format past the last", answerHead(QImage::NImageFormats + 1000, 0)},
        {"a negative format", answerHead(-1, 0)},
        {"a format that does not travel", answerHead(QImage::Format_ARGB32, 0)},
        {"billions of regions to keep", requestWithKept(0xffffffffu)},
        {"more regions to keep than a helper holds", requestWithKept(protocol::maxKeptRegions + 1)},
        {"a shape past the last", requestShaped(3)},
        {"a negative shape", requestShaped(-1)},
        {"a band of more rows than a band may have", requestBanded(0, protocol::maxBandRows + 1)},
        {"a band of negative rows", requestBanded(0, -1)},
        {"a band above the page", requestBanded(-512, 512)},
        {"a band below the tallest page", requestBanded(protocol::maxBandedSide, 512)},
        {"a band's top without its rows", requestBanded(512, 0)},
        {"a band of a preview", requestBanded(0, 512, protocol::Op::Render)},
        {"a band of a page count", requestBanded(0, 512, protocol::Op::Pages)},
        {"negative memory", requestWith(qint32(protocol::Shape::Colour), 0, 0, protocol::Op::Page, -1)},
        {"an operation past the last", requestWith(qint32(protocol::Shape::Colour), 0, 0, protocol::Op(13))},
        {"a kind of file past the last", requestReadAs(qint32(platform::FileKind::Other) + 1)},
        {"a kind of file below none", requestReadAs(-2)},
        {"a file's facts read to a depth there is not",
         requestOf(protocol::Op::Probe, protocol::probeScan + 1)},
        {"a file's end longer than an end may be",
         requestOf(protocol::Op::Tail, 0, protocol::maxTailBytes + 1)},
        {"a truncated packet", QByteArray::fromHex("5047415301")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        protocol::Answer answer;
        protocol::Request request;
        EXPECT_FALSE(protocol::decode(c.packet, answer));
        EXPECT_FALSE(protocol::decode(c.packet, request));
    }
    protocol::Request shaped;
    ASSERT_TRUE(protocol::decode(requestShaped(qint32(protocol::Shape::Bilevel)), shaped));
    EXPECT_EQ(shaped.shape, protocol::Shape::Bilevel);
    // A file is read as the kind it is said to be, or by its name.
    protocol::Request readAs;
    ASSERT_TRUE(protocol::decode(requestReadAs(qint32(platform::FileKind::Pdf)), readAs));
    EXPECT_EQ(readAs.kind, platform::FileKind::Pdf);
    ASSERT_TRUE(protocol::decode(requestReadAs(-1), readAs));
    EXPECT_EQ(readAs.kind, std::nullopt);
    protocol::Request banded;
    ASSERT_TRUE(protocol::decode(requestBanded(1536, protocol::maxBandRows), banded));
    EXPECT_EQ(banded.bandTop, 1536);
    EXPECT_EQ(banded.bandRows, protocol::maxBandRows);
    // The same lists within their bounds are read whole.
    protocol::Request request;
    request.op = protocol::Op::Page;
    request.path = "a.pdf";
    for (quint64 id = 1; id <= protocol::maxKeptRegions; ++id)
        request.keepRegions << id;
    protocol::Request decoded;
    ASSERT_TRUE(protocol::decode(protocol::encode(request), decoded));
    EXPECT_EQ(decoded.keepRegions, request.keepRegions);
    protocol::Answer answer;
    answer.format = QImage::Format_Mono;
    answer.colorTable = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    protocol::Answer back;
    ASSERT_TRUE(protocol::decode(protocol::encode(answer), back));
    EXPECT_EQ(back.colorTable, answer.colorTable);
}

// A band is taken only as the band asked for, of a page a band may come from.
TEST(PageHelperProtocol, ABandIsTakenOnlyWhereItWasAskedFor)
{
    protocol::Request asked;
    asked.op = protocol::Op::Page;
    asked.maxWidth = asked.maxHeight = protocol::maxPageSide;
    asked.shape = protocol::Shape::Bilevel;
    asked.bandTop = 1024;
    asked.bandRows = 512;
    protocol::Answer band = describe(sample(QImage(2000, 512, QImage::Format_Mono)));
    band.bandTop = 1024;
    band.pageRows = 26400;
    ASSERT_TRUE(protocol::answersRequest(asked, band));
    struct Case {
        const char *name;
        void (*spoil)(protocol::Request &, protocol::Answer &);
    };
    const Case cases[] = {
        {"another band's rows", [](protocol::Request &, protocol::Answer &a) { a.bandTop = 512; }},
        {"more rows than asked", [](protocol::Request &r, protocol::Answer &) { r.bandRows = 256; }},
        {"rows past the page's end", [](protocol::Request &, protocol::Answer &a) { a.pageRows = 1500; }},
        {"a band to a request for the whole page",
         [](protocol::Request &r, protocol::Answer &a) {
             r.bandTop = r.bandRows = 0;
             a.bandTop = 0;
         }},
        {"the whole page to a request for a later band",
         [](protocol::Request &, protocol::Answer &a) { a.bandTop = a.pageRows = 0; }},
        {"a band of a preview",
         [](protocol::Request &r, protocol::Answer &) { r.op = protocol::Op::Render; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        protocol::Request request = asked;
        protocol::Answer answer = band;
        c.spoil(request, answer);
        EXPECT_FALSE(protocol::answersRequest(request, answer));
    }
    // A band crosses with its place in the page; a band's top without its page does not.
    protocol::Answer decoded;
    ASSERT_TRUE(protocol::decode(protocol::encode(band), decoded));
    EXPECT_EQ(decoded.bandTop, 1024);
    EXPECT_EQ(decoded.pageRows, 26400);
    band.pageRows = 0;
    EXPECT_FALSE(protocol::decode(protocol::encode(band), decoded));
}

// A document's information crosses whole, each text in its own place, empty
// or not; bytes that are not exactly its texts are refused.
TEST(PageHelperProtocol, ADocumentsInformationCrossesWholeOrIsRefused)
{
    const QString longSubject(100000, QChar(0x65e5));
    const protocol::InfoTexts texts[] = {
        {"", "", "", "", ""},
        {QString(), "subject only", QString(), "", QString()},
        {QString::fromUtf8("Plan \u2014 \u00fc"), longSubject, "k1,k2", "Author", "Creator"},
        {"t", "s", "k", "a", "c"},
    };
    const auto same = [](const protocol::InfoTexts &a, const protocol::InfoTexts &b) {
        return a.title == b.title && a.subject == b.subject && a.keywords == b.keywords &&
               a.author == b.author && a.creator == b.creator;
    };
    for (const auto &t : texts) {
        const QByteArray bytes = protocol::encodeInfo(t);
        protocol::InfoTexts decoded{"x", "x", "x", "x", "x"};
        ASSERT_TRUE(protocol::decodeInfo(bytes, decoded));
        EXPECT_TRUE(same(decoded, t))
            << decoded.title.toStdString() << "|" << decoded.keywords.toStdString() << "|"
            << decoded.author.toStdString() << "|" << decoded.creator.toStdString();
        EXPECT_FALSE(protocol::decodeInfo(bytes.chopped(1), decoded));
        EXPECT_FALSE(protocol::decodeInfo(bytes + '\0', decoded));
    }
    protocol::InfoTexts partial;
    EXPECT_FALSE(protocol::decodeInfo({}, partial));
    EXPECT_FALSE(protocol::decodeInfo(QByteArray::fromHex("7fffffff"), partial));
    // Two texts alone are not a document's information.
    QByteArray twoTexts;
    QDataStream out(&twoTexts, QIODevice::WriteOnly);
    out << QString("t") << QString("s");
    EXPECT_FALSE(protocol::decodeInfo(twoTexts, partial));
    // An Info request is one the helper reads.
    protocol::Request request;
    request.op = protocol::Op::Info;
    request.path = "a.pdf";
    protocol::Request decoded;
    ASSERT_TRUE(protocol::decode(protocol::encode(request), decoded));
    EXPECT_EQ(decoded.op, protocol::Op::Info);
}

// What bounds a request crosses with it, and what the helper holds and asks
// for comes back; a count of bytes below zero is refused.
TEST(PageHelperProtocol, BoundsCrossBothWaysAndNegativeBytesAreRefused)
{
    protocol::Request request;
    request.op = protocol::Op::Check;
    request.memoryBytes = qint64(3) << 30;
    protocol::Request read;
    ASSERT_TRUE(protocol::decode(protocol::encode(request), read));
    EXPECT_EQ(read.op, protocol::Op::Check);
    EXPECT_EQ(read.memoryBytes, qint64(3) << 30);

    protocol::Answer answer;
    answer.kind = platform::ErrorKind::TooLarge;
    answer.keptBytes = 123456789;
    answer.outOfMemory = true;
    answer.neededBytes = qint64(5) << 30;
    protocol::Answer back;
    ASSERT_TRUE(protocol::decode(protocol::encode(answer), back));
    EXPECT_EQ(back.keptBytes, 123456789);
    EXPECT_TRUE(back.outOfMemory);
    EXPECT_EQ(back.neededBytes, qint64(5) << 30);
    for (const auto spoil :
         {+[](protocol::Answer &a) { a.keptBytes = -1; }, +[](protocol::Answer &a) { a.neededBytes = -1; }}) {
        protocol::Answer spoiled = answer;
        spoil(spoiled);
        EXPECT_FALSE(protocol::decode(protocol::encode(spoiled), back));
    }
}

// A page's time: a minute at the least, more for a page whose pixels,
// pictures or painted content ask for more, two minutes at most; a few
// seconds and its pixels' for a page whose drawing asks more than two minutes
// even at the least its forms and pictures cost. Its memory is three pictures
// of four bytes a pixel.
TEST(PageHelperProtocol, APagesTimeFollowsItsPixelsAndItsDrawingAndItsMemoryItsPixels)
{
    constexpr qint64 letter72 = 612LL * 792;
    constexpr qint64 letter300 = 2550LL * 3300;
    // A slide's picture with a soft mask of 34862 x 4332 samples, drawn 60 times.
    constexpr double slide = 60 * (4 + 34862.0 * 4332);
    const struct {
        const char *name;
        qint64 pixels;
        protocol::PageWork work;
        int seconds;
    } cases[] = {
        {"no pixels", -1, {}, 60},
        {"Letter at 72 dpi", letter72, {}, 60},
        {"Letter at 300 dpi", letter300, {}, 60},
        {"81 million pixels", 9000LL * 9000, {}, 86},
        {"a poster", 10200LL * 13200, {}, 120},
        {"a slide's masked pictures", letter72, {600, slide, 0}, 120},
        {"two billion samples", letter72, {0, 2e9, 0}, 85},
        {"a megabyte painted at 300 dpi", letter300, {1000000, 0, 0}, 97},
        {"two megabytes painted at 72 dpi", letter72, {2000000, 0, 0}, 60},
        {"a million forms", letter72, {0, 0, 1.1e6}, 60},
        {"forms that never end", letter72, {700, 0, 1.1e8}, 5},
        {"forms that never end at 300 dpi", letter300, {700, 0, 1.1e8}, 13},
        {"a trillion samples", letter72, {0, 1e12, 0}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(protocol::drawingSeconds(c.pixels, c.work), c.seconds);
    }
    EXPECT_EQ(protocol::drawingBytes(1000), 12000);
    EXPECT_EQ(protocol::drawingBytes(-1), 0);
}

// What a TIFF or a JPEG states of itself crosses whole; bytes that are not
// exactly such facts, facts of the other kind of file, or facts no file could
// state are refused.
TEST(PageHelperProtocol, AFilesFactsCrossWholeOrAreRefused)
{
    const protocol::TiffFacts tiff{12, false, true, QString::fromUtf8("Ledger \u00fc"), QString(70000, 'd')};
    protocol::TiffFacts tiffBack;
    ASSERT_TRUE(protocol::decodeTiffFacts(protocol::encodeTiffFacts(tiff), tiffBack));
    EXPECT_EQ(tiffBack.pageCount, 12);
    EXPECT_FALSE(tiffBack.noImages);
    EXPECT_TRUE(tiffBack.tiled);
    EXPECT_EQ(tiffBack.documentName, tiff.documentName);
    EXPECT_EQ(tiffBack.imageDescription, tiff.imageDescription);
    ASSERT_TRUE(protocol::decodeTiffFacts(protocol::encodeTiffFacts({0, true, false, {}, {}}), tiffBack));
    EXPECT_TRUE(tiffBack.noImages);

    platform::JpegFacts jpeg;
    jpeg.size = QSize(65000, 3);
    jpeg.dpi = 299.5;
    jpeg.colourSpace = 4;
    jpeg.progressive = true;
    jpeg.workingBytes = qint64(9) << 30;
    jpeg.scanRows = 4063;
    jpeg.rowsPresent = 17;
    platform::JpegFacts jpegBack;
    ASSERT_TRUE(protocol::decodeJpegFacts(protocol::encodeJpegFacts(jpeg), jpegBack));
    EXPECT_EQ(jpegBack.size, jpeg.size);
    EXPECT_EQ(jpegBack.dpi, jpeg.dpi);
    EXPECT_EQ(jpegBack.colourSpace, jpeg.colourSpace);
    EXPECT_TRUE(jpegBack.progressive);
    EXPECT_EQ(jpegBack.workingBytes, jpeg.workingBytes);
    EXPECT_EQ(jpegBack.scanRows, jpeg.scanRows);
    EXPECT_EQ(jpegBack.rowsPresent, jpeg.rowsPresent);
    // The header alone: the scan not measured.
    jpeg.rowsPresent = -1;
    ASSERT_TRUE(protocol::decodeJpegFacts(protocol::encodeJpegFacts(jpeg), jpegBack));
    EXPECT_EQ(jpegBack.rowsPresent, -1);

    const struct {
        const char *name;
        protocol::TiffFacts tiff;
    } tiffs[] = {
        {"pages and no images", {3, true, false, {}, {}}},
        {"no pages and images", {0, false, false, {}, {}}},
        {"fewer pages than none", {-1, false, false, {}, {}}},
    };
    for (const auto &c : tiffs) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(protocol::decodeTiffFacts(protocol::encodeTiffFacts(c.tiff), tiffBack));
    }
    const struct {
        const char *name;
        void (*spoil)(platform::JpegFacts &);
    } jpegs[] = {
        {"no size", [](platform::JpegFacts &f) { f.size = QSize(0, 3); }},
        {"a side past what a JPEG may have", [](platform::JpegFacts &f) { f.size = QSize(3, 65536); }},
        {"a resolution that is no number", [](platform::JpegFacts &f) { f.dpi = std::nan(""); }},
        {"a negative resolution", [](platform::JpegFacts &f) { f.dpi = -72; }},
        {"a colour space past the last", [](platform::JpegFacts &f) { f.colourSpace = 99; }},
        {"negative working memory", [](platform::JpegFacts &f) { f.workingBytes = -1; }},
        {"more rows present than the scan has",
         [](platform::JpegFacts &f) { f.rowsPresent = f.scanRows + 1; }},
        {"rows present below unmeasured", [](platform::JpegFacts &f) { f.rowsPresent = -2; }},
    };
    for (const auto &c : jpegs) {
        SCOPED_TRACE(c.name);
        platform::JpegFacts spoiled = jpeg;
        c.spoil(spoiled);
        EXPECT_FALSE(protocol::decodeJpegFacts(protocol::encodeJpegFacts(spoiled), jpegBack));
    }
    // Cut short, followed by more, or the other kind's.
    for (const QByteArray &bytes : {protocol::encodeTiffFacts(tiff), protocol::encodeJpegFacts(jpeg)}) {
        EXPECT_FALSE(protocol::decodeTiffFacts(bytes.chopped(1), tiffBack));
        EXPECT_FALSE(protocol::decodeJpegFacts(bytes.chopped(1), jpegBack));
        EXPECT_FALSE(protocol::decodeTiffFacts(bytes + '\0', tiffBack));
        EXPECT_FALSE(protocol::decodeJpegFacts(bytes + '\0', jpegBack));
    }
    EXPECT_FALSE(protocol::decodeTiffFacts(protocol::encodeJpegFacts(jpeg), tiffBack));
    EXPECT_FALSE(protocol::decodeJpegFacts(protocol::encodeTiffFacts(tiff), jpegBack));
    EXPECT_FALSE(protocol::decodeTiffFacts({}, tiffBack));
    EXPECT_FALSE(protocol::decodeJpegFacts({}, jpegBack));

    // A request for a JPEG's scan is one the helper reads.
    protocol::Request request;
    request.op = protocol::Op::Probe;
    request.path = "a.jpg";
    request.page = protocol::probeScan;
    protocol::Request decoded;
    ASSERT_TRUE(protocol::decode(protocol::encode(request), decoded));
    EXPECT_EQ(decoded.op, protocol::Op::Probe);
    EXPECT_EQ(decoded.page, protocol::probeScan);
}
