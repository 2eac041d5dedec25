// Pictures between the page helper and the application: every format a run's
// page may have crosses whole and sealed, and an answer that misdescribes its
// picture is refused before a pixel is read.

#include "pagehelper/pagehelperprotocol.h"

#include <QColor>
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
            image.setPixel(x, y, image.format() == QImage::Format_Mono ? uint((x + y) % 2)
                                 : image.format() == QImage::Format_Grayscale8
                                     ? qRgb(x * 9, x * 9, x * 9)
                                     : qRgb(x * 9, y * 7, 100));
    if (image.format() == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return image;
}

} // namespace

TEST(PageHelperProtocol, EachPageFormatCrossesWholeAndSealed)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8, QImage::Format_Mono}) {
        // Made in shared memory as the helper's readers make them, and on the heap.
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(format) << (shared ? " shared" : " heap"));
            QImage made = shared ? protocol::newSharedPicture(QSize(23, 7), format) : QImage(23, 7, format);
            ASSERT_FALSE(made.isNull());
            made = sample(std::move(made));
            const QImage expected = made.copy();
            const protocol::Answer answer = describe(made);
            QByteArray packet = protocol::encode(answer);
            protocol::Answer decoded;
            ASSERT_TRUE(protocol::decode(packet, decoded));
            const int fd = protocol::pictureToMemory(std::move(made));
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::fcntl(fd, F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_SHRINK), F_SEAL_WRITE | F_SEAL_SHRINK);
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
                             protocol::pictureFromMemory(decoded, protocol::pictureToMemory(mono)).isNull();
        EXPECT_TRUE(refused);
    }
    // Unspoiled, the same picture is taken.
    protocol::Answer answer;
    ASSERT_TRUE(protocol::decode(protocol::encode(describe(mono)), answer));
    EXPECT_EQ(protocol::pictureFromMemory(answer, protocol::pictureToMemory(mono)), mono);
}
