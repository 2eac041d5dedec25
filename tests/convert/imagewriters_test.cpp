#include "convert/image/writers.h"
#include "platform/publisher.h"

#include "support/testsupport.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QImage page()
{
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(20, 20, 60, 40, QColor(200, 30, 30));
    return image;
}

// exiftool's tags of a file as "Name: value" lines, by tag name.
QMap<QString, QString> tags(const QString &path)
{
    const auto result =
        testsupport::runTool(QStringLiteral("exiftool"), {QStringLiteral("-s"), QStringLiteral("-G"), path});
    EXPECT_TRUE(result.ok()) << result.standardError.constData();
    QMap<QString, QString> map;
    for (const QString &line : QString::fromUtf8(result.standardOutput).split(u'\n')) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            map.insert(line.left(colon).simplified(), line.mid(colon + 2).trimmed());
    }
    return map;
}

// The encoded file written out for the checker.
QString saved(const QString &path, const convert::image::EncodedFile &file)
{
    EXPECT_TRUE(file.ok()) << file.error.toStdString();
    EXPECT_TRUE(platform::writeFile(path, file.bytes).ok());
    return path;
}

} // namespace

TEST(ImageWriters, JpegIsBaselineWithItsDensityAndNoExif)
{
    QTemporaryDir dir;
    struct Row {
        bool grey;
        const char *components;
    } rows[] = {{false, "3"}, {true, "1"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.grey);
        const QString path = saved(dir.filePath(row.grey ? "grey.jpg" : "colour.jpg"),
                                   convert::image::encodeJpeg(page(), 85, row.grey, 150));
        const auto t = tags(path);
        EXPECT_EQ(t.value("[File] ColorComponents"), row.components);
        EXPECT_EQ(t.value("[File] EncodingProcess"), "Baseline DCT, Huffman coding");
        EXPECT_EQ(t.value("[JFIF] XResolution"), "150");
        EXPECT_EQ(t.value("[JFIF] ResolutionUnit"), "inches");
        EXPECT_FALSE(t.keys().join(' ').contains("[EXIF]"));
        const QImage back(path);
        EXPECT_GT(back.pixelColor(5, 5).lightness(), 245); // transparency became white
    }
}

TEST(ImageWriters, PngHasEightBitsNoAlphaAndItsDensity)
{
    QTemporaryDir dir;
    struct Row {
        bool grey;
        const char *colourType;
    } rows[] = {{false, "RGB"}, {true, "Grayscale"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.grey);
        const QString path = saved(dir.filePath(row.grey ? "grey.png" : "colour.png"),
                                   convert::image::encodePng(page(), row.grey, 300));
        const auto t = tags(path);
        EXPECT_EQ(t.value("[PNG] ColorType"), row.colourType);
        EXPECT_EQ(t.value("[PNG] BitDepth"), "8");
        EXPECT_EQ(t.value("[PNG] PixelsPerUnitX"), "11811");
        const QImage back(path);
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::white));
    }
}

TEST(ImageWriters, HeicIsReadableWithItsSize)
{
    QTemporaryDir dir;
    const QString path = saved(dir.filePath("page.heic"), convert::image::encodeHeic(page()));
    const auto t = tags(path);
    EXPECT_EQ(t.value("[File] FileType"), "HEIC");
    EXPECT_EQ(t.value("[QuickTime] ImageSpatialExtent"), "160x120");
    EXPECT_EQ(t.value("[QuickTime] GeneralProfileIDC"), "Main Still Picture");
}

TEST(ImageWriters, TextIsWrittenAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    const QString text = QStringLiteral("  Zoë's page\n\nsecond  \n");
    ASSERT_TRUE(platform::writeFile(path, text.toUtf8()).ok());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.toUtf8());
}

TEST(ImageWriters, NoPictureAndNoFolderAreReportedWithAReason)
{
    for (const auto &file :
         {convert::image::encodeJpeg(QImage(), 80, false, 72), convert::image::encodePng(QImage(), false, 72),
          convert::image::encodeHeic(QImage())}) {
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.error.isEmpty());
    }
    QTemporaryDir dir;
    const auto written = platform::writeFile(dir.filePath("gone/out.txt"), "x");
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.message().isEmpty());
}
