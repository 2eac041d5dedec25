// What exiftool copies a picture's EXIF data from, made through a reader of
// its bytes: exiftool copies the same EXIF data from it as from the picture
// itself, for every kind of picture that holds such data, and the copy
// holds none of the picture.
#include "convert/imagemetadata.h"
#include "lists/docmaker.h"
#include "platform/exifsource.h"
#include "platform/filenames.h"
#include "support/jpegmaker.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using platform::ErrorKind;

// The file's bytes as the run reads them: counted, failing from `failFrom` on.
struct Reader {
    QByteArray bytes;
    qint64 failFrom = -1;
    qint64 asked = 0;
    int reads = 0;
    platform::ByteReader reader()
    {
        return [this](qint64 offset, qint64 length) -> platform::Result<QByteArray> {
            asked += length;
            ++reads;
            if (failFrom >= 0 && offset + length > failFrom)
                return platform::Error{ErrorKind::Unanswered, "it could not be read: it stopped answering"};
            return bytes.mid(offset, length);
        };
    }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a picture is taken: copied whole, as every picture no larger than the
// copy's bound is, or walked, as a larger one is.
constexpr qint64 kWalked = 0;
constexpr qint64 kWhole = platform::kMostExifSourceBytes;

// The copy of `source`, written into `copy`.
platform::Result<bool> copyOf(const QString &source, const QString &copy, Reader *counted = nullptr,
                              qint64 mostCopiedWhole = kWhole)
{
    Reader own;
    Reader &reader = counted ? *counted : own;
    reader.bytes = readAll(source);
    QFile out(copy);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return platform::Error{ErrorKind::WriteFailed, "not opened"};
    return platform::writeExifSource(reader.reader(), reader.bytes.size(), out.handle(), copy,
                                     mostCopiedWhole);
}

// The EXIF data exiftool wrote into a fresh JPEG from `source`.
QMap<QString, QString> exifCopiedFrom(const QString &source, const QString &output)
{
    if (!docmaker::makeImage(output, 16, 12, Qt::blue, "JPEG"))
        return {{"error", "no output"}};
    platform::ExifTool exiftool;
    if (const platform::Status copied = convert::copyexif(source, output, "150", exiftool); !copied)
        return {{"error", copied.message()}};
    QMap<QString, QString> tags = testsupport::exiftoolTags(output);
    tags.removeIf([](const auto &tag) {
        static const QStringList groups{"IFD0:", "ExifIFD:", "GPS:", "IFD1:", "InteropIFD:", "SubIFD"};
        return std::none_of(groups.begin(), groups.end(),
                            [&tag](const QString &group) { return tag.key().startsWith(group); });
    });
    return tags;
}

// What `exiftool -a -G1 -s -exif:all` lists of `path`.
QString exifListed(const QString &path)
{
    return QString::fromUtf8(
        testsupport::runTool("exiftool", {"-a", "-G1", "-s", "-exif:all", path}).standardOutput);
}

// exiftool copies the same EXIF data from `copy` as from `picture`, which
// holds `tag`; both into fresh JPEGs in `dir`.
void expectSameExifCopied(const QString &picture, const QString &copy, const QTemporaryDir &dir,
                          const char *tag)
{
    const QMap<QString, QString> fromPicture = exifCopiedFrom(picture, dir.filePath("a.jpg"));
    EXPECT_TRUE(fromPicture.contains(tag)) << fromPicture.keys().join(", ").toStdString();
    EXPECT_EQ(exifCopiedFrom(copy, dir.filePath("b.jpg")), fromPicture);
}

bool tool(const QString &name, const QStringList &arguments)
{
    const auto r = testsupport::runTool(name, arguments);
    if (!r.ok())
        ADD_FAILURE() << name.toStdString() << ": " << r.standardError.toStdString()
                      << r.standardOutput.toStdString();
    return r.ok();
}

// Tags of every EXIF directory a camera or a scanner writes.
bool tagged(const QString &path)
{
    return tool("exiftool", {"-q", "-overwrite_original", "-Make=Cam & Co", "-Model=M1", "-Artist=Ann",
                             "-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/250",
                             "-GPSLatitude=52.5", "-GPSLatitudeRef=N", "-InteropIndex=R98", path});
}

// A classic TIFF (tiffcp's own), in the byte order `options` ask, of `pages`.
bool makeClassicTiff(const QString &path, const std::vector<docmaker::TiffPageSpec> &pages,
                     const QStringList &options = {})
{
    const QString big = path + ".big";
    return docmaker::makeTiff(big, pages) && tool("tiffcp", options + QStringList{big, path}) &&
           QFile::remove(big);
}

// Segments of no meaning to exiftool, `count` of them, put right after a
// JPEG's start: the EXIF data then lies far into the file.
bool withSegmentsFirst(const QString &path, int count)
{
    QByteArray bytes = readAll(path);
    QByteArray segments;
    for (int i = 0; i < count; ++i)
        segments += QByteArray("\xFF\xE9\xFF\xFF", 4) + QByteArray(0xFFFF - 2, char('a' + i));
    return bytes.startsWith("\xFF\xD8") && docmaker::writeBytes(path, bytes.insert(2, segments));
}

struct PictureCase {
    const char *name;
    std::function<bool(const QString &dir, const QString &path)> make;
};

const PictureCase kPictures[] = {
    {"a JPEG with a trailer",
     [](const QString &, const QString &path) {
         if (!docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") || !tagged(path))
             return false;
         QFile file(path);
         return file.open(QIODevice::Append) && file.write(QByteArray(100000, 'x')) == 100000;
     }},
    {"a JPEG with a thumbnail, its EXIF data after large segments",
     [](const QString &dir, const QString &path) {
         const QString thumb = dir + "/thumb.jpg";
         return docmaker::makeImage(path, 400, 300, Qt::green, "JPEG") &&
                docmaker::makeImage(thumb, 40, 30, Qt::yellow, "JPEG") && tagged(path) &&
                tool("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, path}) &&
                withSegmentsFirst(path, 4);
     }},
    {"an old camera's JPEG, its EXIF segment named without its second zero",
     [](const QString &, const QString &path) {
         if (!docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") || !tagged(path) ||
             !tool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", path}))
             return false;
         QByteArray bytes = readAll(path);
         const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
         return exif > 0 && docmaker::writeBytes(path, bytes.replace(exif + 5, 1, "\xFF", 1));
     }},
    {"a PNG",
     [](const QString &, const QString &path) {
         return docmaker::makeImage(path, 300, 200, Qt::darkCyan, "PNG") && tagged(path);
     }},
    {"a TIFF of two pages, little-endian",
     [](const QString &, const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}, docmaker::TiffPageSpec{}}, {"-L"}) &&
                tagged(path);
     }},
    {"a TIFF, big-endian",
     [](const QString &, const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-B"}) && tagged(path);
     }},
    {"a BigTIFF",
     [](const QString &dir, const QString &path) {
         const QString classic = dir + "/classic.tif";
         return makeClassicTiff(classic, {docmaker::TiffPageSpec{}}) && tagged(classic) &&
                tool("tiffcp", {"-8", classic, path});
     }},
};

} // namespace

// exiftool copies the same EXIF data from the copy as from the picture,
// copied whole or walked.
TEST(ExifSource, HoldsWhatExiftoolCopiesOfEveryPictureKind)
{
    for (const PictureCase &c : kPictures) {
        for (const qint64 whole : {kWhole, kWalked}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", copied whole" : ", walked"));
            QTemporaryDir dir;
            const QString picture = dir.filePath("picture"), copy = dir.filePath("copy");
            ASSERT_TRUE(c.make(dir.path(), picture));
            const auto written = copyOf(picture, copy, nullptr, whole);
            ASSERT_TRUE(written.ok()) << written.message().toStdString();
            EXPECT_TRUE(written.value());
            expectSameExifCopied(picture, copy, dir, "IFD0:Make");
        }
    }
}

// The walk's copy holds none of the picture: a JPEG's or a PNG's is a
// fraction of it, a TIFF's takes the room of its directories alone, and only the bytes
// they take are read, a PNG's picture data passed over where it lies in
// large chunks (in libpng's 8 KB ones it is read through in a few reads:
// ReadsAPictureWhoseWalkJumpsInBlocks).
TEST(ExifSource, HoldsNoneOfThePicture)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("big.jpg"), png = dir.filePath("big.png"),
                  tiff = dir.filePath("big.tif");
    const QImage photo = jpegmaker::photo(1200, 900);
    ASSERT_TRUE(photo.save(jpeg, "JPEG", 90) && tagged(jpeg));
    ASSERT_TRUE(photo.save(png, "PNG") && tagged(png) &&
                docmaker::writeBytes(png, docmaker::pngWithPictureDataInOneChunk(readAll(png))));
    docmaker::TiffPageSpec page;
    page.width = 1200;
    page.height = 1000;
    page.compression = COMPRESSION_NONE;
    ASSERT_TRUE(makeClassicTiff(tiff, {page, page}) && tagged(tiff));
    for (const QString &picture : {jpeg, png, tiff}) {
        SCOPED_TRACE(picture.toStdString());
        const qint64 size = QFileInfo(picture).size();
        ASSERT_GT(size, 100000);
        Reader counted;
        const QString copy = picture + ".copy";
        ASSERT_TRUE(copyOf(picture, copy, &counted, kWalked).value());
        EXPECT_LT(counted.asked, size / 10);
        struct stat st {
        };
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        EXPECT_LT(qint64(st.st_blocks) * 512, size / 10);
        // A TIFF's values stand where its directories say they do.
        EXPECT_EQ(st.st_size, picture == tiff ? size : st.st_size);
    }
}

// A file that holds no EXIF data gives nothing to copy; a damaged picture
// copied whole what exiftool takes of the picture, walked what could be
// found before the damage; directories that lead back to
// themselves are followed once; a read that fails fails the copy, in the
// reader's words.
TEST(ExifSource, TakesWhatAPictureHoldsAndSaysWhyAReadFailed)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a.pdf");
    ASSERT_TRUE(docmaker::makePdf(pdf, 1));
    const auto none = copyOf(pdf, dir.filePath("pdf.copy"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    EXPECT_EQ(QFileInfo(dir.filePath("pdf.copy")).size(), 0);
    // Nor does an empty file, copied whole or walked.
    const QString empty = dir.filePath("empty.jpg");
    ASSERT_TRUE(docmaker::writeBytes(empty, {}));
    for (const qint64 most : {kWhole, kWalked}) {
        const auto nothing = copyOf(empty, dir.filePath("empty.copy"), nullptr, most);
        ASSERT_TRUE(nothing.ok());
        EXPECT_FALSE(nothing.value());
    }

    const QString jpeg = dir.filePath("a.jpg");
    ASSERT_TRUE(docmaker::makeImage(jpeg, 64, 48, Qt::red, "JPEG") && tagged(jpeg));
    const QByteArray whole = readAll(jpeg);
    // Cut in the middle of the segment after the EXIF data.
    const qsizetype exif = whole.indexOf("Exif");
    const qsizetype after = exif - 4 + 2 + ((quint8(whole[exif - 2]) << 8) | quint8(whole[exif - 1]));
    const QString cut = dir.filePath("cut.jpg");
    ASSERT_TRUE(docmaker::writeBytes(cut, whole.left(after + 3)));
    const auto wholeCopy = copyOf(cut, dir.filePath("cut.copy"));
    ASSERT_TRUE(wholeCopy.ok());
    EXPECT_TRUE(wholeCopy.value());
    EXPECT_EQ(exifListed(dir.filePath("cut.copy")), exifListed(cut));
    EXPECT_EQ(exifCopiedFrom(dir.filePath("cut.copy"), dir.filePath("b.jpg")),
              exifCopiedFrom(cut, dir.filePath("c.jpg")));
    const auto damaged = copyOf(cut, dir.filePath("cut.walked"), nullptr, kWalked);
    ASSERT_TRUE(damaged.ok());
    EXPECT_TRUE(damaged.value());
    EXPECT_EQ(exifCopiedFrom(dir.filePath("cut.walked"), dir.filePath("d.jpg")).value("IFD0:Make"),
              "Cam & Co");

    // A TIFF whose first directory names itself as the next one.
    const QString looped = dir.filePath("looped.tif");
    ASSERT_TRUE(makeClassicTiff(looped, {docmaker::TiffPageSpec{}}, {"-L"}));
    QByteArray tiff = readAll(looped);
    const quint32 first = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(tiff.constData() + first);
    qToLittleEndian<quint32>(first, tiff.data() + first + 2 + 12 * entries);
    ASSERT_TRUE(docmaker::writeBytes(looped, tiff));
    const auto loop = copyOf(looped, dir.filePath("looped.copy"), nullptr, kWalked);
    ASSERT_TRUE(loop.ok());
    EXPECT_TRUE(loop.value());

    Reader failing;
    failing.bytes = whole;
    failing.failFrom = 10;
    QFile out(dir.filePath("failed.copy"));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    const auto failed =
        platform::writeExifSource(failing.reader(), whole.size(), out.handle(), out.fileName());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.kind(), ErrorKind::Unanswered);
    EXPECT_EQ(failed.message(), "it could not be read: it stopped answering");
}

namespace
{

// `count` times `part`, put at `at` of the picture at `path`.
bool withParts(const QString &path, qsizetype at, const QByteArray &part, int count)
{
    QByteArray bytes = readAll(path);
    return bytes.size() > at && docmaker::writeBytes(path, bytes.insert(at, part.repeated(count)));
}

// A classic little-endian TIFF of `count` directories chained one after
// another, the first naming its make.
QByteArray chainedDirectories(int count)
{
    docmaker::HandTiff tiff;
    tiff.u32(8);
    for (int i = 0; i < count; ++i)
        tiff.directory({{271, 2, 4, docmaker::HandTiff::text(i == 0 ? "Cam" : "Ann")}},
                       i + 1 < count ? tiff.size() + 18 : 0);
    return tiff.bytes();
}

const PictureCase kManyParts[] = {
    {"a JPEG with 300,000 fill bytes before its EXIF segment",
     [](const QString &, const QString &path) {
         return docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") && tagged(path) &&
                withParts(path, 2, "\xFF", 300000);
     }},
    {"a JPEG with 100,000 empty segments before its EXIF segment",
     [](const QString &, const QString &path) {
         return docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") && tagged(path) &&
                withParts(path, 2, QByteArray("\xFF\xE9\0\x02", 4), 100000);
     }},
    {"a PNG with 100,000 empty chunks before its EXIF chunk",
     [](const QString &, const QString &path) {
         // After the signature and the header chunk; a private chunk's type
         // and its checksum.
         return docmaker::makeImage(path, 64, 48, Qt::darkCyan, "PNG") && tagged(path) &&
                withParts(path, 33, QByteArray("\0\0\0\0prVt\xA6\x87\x8C\x49", 12), 100000);
     }},
    {"a TIFF of 30,000 chained directories",
     [](const QString &, const QString &path) {
         return docmaker::writeBytes(path, chainedDirectories(30000));
     }},
};

// The reads of the copy of `picture`, which holds EXIF data, into `copy`:
// their number grows with the picture's bytes, not with its parts.
Reader copiedInBlocks(const QString &picture, const QString &copy)
{
    Reader counted;
    const auto written = copyOf(picture, copy, &counted, kWalked);
    EXPECT_TRUE(written.ok()) << written.message().toStdString();
    EXPECT_TRUE(written.ok() && written.value());
    const qint64 size = QFileInfo(picture).size();
    EXPECT_LE(counted.reads, 16 + size / (64 * 1024)) << size << " bytes";
    return counted;
}

} // namespace

// A picture of many small parts side by side is read in blocks: its reads
// grow with its bytes, not with its parts, and the copy still holds the
// EXIF data that lies beyond them.
TEST(ExifSource, ReadsAPictureOfManySmallPartsInBlocks)
{
    for (const PictureCase &c : kManyParts) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString picture = dir.filePath("picture"), copy = dir.filePath("copy");
        ASSERT_TRUE(c.make(dir.path(), picture));
        const qint64 size = QFileInfo(picture).size();
        const Reader counted = copiedInBlocks(picture, copy);
        EXPECT_LE(counted.asked, 2 * size + 1024 * 1024);
        const QMap<QString, QString> tags = testsupport::exiftoolTags(copy);
        EXPECT_EQ(tags.value("IFD0:Make"), QString(c.name).contains("TIFF") ? "Cam" : "Cam & Co")
            << tags.keys().join(", ").toStdString();
    }
}

// Every segment a JPEG describes itself in before its picture's data (its
// APP segments and comments, which exiftool reads metadata from) is in the
// copy, where the picture holds it: exiftool reads the same of both.
TEST(ExifSource, KeepsEverySegmentAJpegDescribesItselfIn)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.jpg"), copy = dir.filePath("copy.jpg");
    ASSERT_TRUE(docmaker::makeImage(picture, 64, 48, Qt::red, "JPEG") && tagged(picture));
    ASSERT_TRUE(tool("exiftool", {"-q", "-overwrite_original", "-Comment=Scanned at the desk",
                                  "-XMP-dc:Title=A red page", "-IPTC:Keywords=red", picture}));
    ASSERT_TRUE(copyOf(picture, copy, nullptr, kWalked).value());
    const auto described = [](const QString &path) {
        QMap<QString, QString> tags = testsupport::exiftoolTags(path);
        tags.removeIf([](const auto &tag) {
            return tag.key().startsWith("System:") || tag.key().startsWith("File:") ||
                   tag.key().startsWith("ExifTool:");
        });
        return tags;
    };
    const QMap<QString, QString> fromPicture = described(picture);
    for (const char *tag : {"JFIF:JFIFVersion", "File:Comment", "XMP-dc:Title", "IPTC:Keywords", "IFD0:Make"})
        EXPECT_TRUE(fromPicture.contains(tag) || testsupport::exiftoolTags(picture).contains(tag)) << tag;
    EXPECT_EQ(described(copy), fromPicture);
    EXPECT_EQ(testsupport::exiftoolTags(copy).value("File:Comment"), "Scanned at the desk");
}

namespace
{

// The classic little-endian TIFF `tiff` with `count` directories of one
// entry chained after its pages, `apart` bytes from one another, laid in
// turn over `parts` parts of the file that follow one another.
QByteArray directoriesInTurnOver(QByteArray tiff, int count, int parts, quint32 apart)
{
    const qsizetype next = docmaker::tiffLastNext(tiff);
    if (next < 0 || count < parts || parts < 1)
        return {};
    const quint32 base = quint32((tiff.size() + apart - 1) / apart * apart),
                  part = quint32((count + parts - 1) / parts) * apart;
    const auto at = [&](int i) { return base + quint32(i % parts) * part + quint32(i / parts) * apart; };
    tiff = tiff.leftJustified(base + parts * part, '\0');
    for (int i = 0; i < count; ++i) {
        docmaker::HandTiff directory;
        directory.directory({{305, 2, 4, docmaker::HandTiff::text("abc")}}, i + 1 < count ? at(i + 1) : 0);
        tiff.replace(at(i), directory.size() - 4, directory.bytes().sliced(4));
    }
    qToLittleEndian<quint32>(at(0), tiff.data() + next);
    return tiff;
}

struct JumpingWalk {
    const char *name;
    std::function<bool(const QString &path)> make;
    // A chain of pages so long that exiftool takes seconds to read it: its
    // EXIF data is compared with the chain cut after the first page, in the
    // picture and in the copy alike.
    bool longChain = false;
};

const JumpingWalk kJumpingWalks[] = {
    {"a PNG of 8 KB chunks of picture data, its EXIF chunk after them",
     [](const QString &path) {
         return docmaker::noise(800, 800).save(path, "PNG") && tagged(path) &&
                docmaker::writeBytes(path, docmaker::pngWithExifLast(readAll(path)));
     }},
    {"a PNG of 30,000 empty chunks of picture data",
     [](const QString &path) {
         return docmaker::makeImage(path, 64, 48, Qt::darkCyan, "PNG") && tagged(path) &&
                docmaker::writeBytes(path, docmaker::pngWithEmptyPictureChunks(readAll(path), 30000));
     }},
    {"a TIFF of 6,000 values in turn in two places 2 MB apart",
     [](const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithValuesApart(readAll(path), 6000, 2 << 20));
     }},
    {"a TIFF of 70,000 directories after its page's, each laid before the last",
     [](const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithDirectoriesLaidBackward(readAll(path), 70000));
     },
     true},
    {"a TIFF of 1,000 one-entry directories 16 KB apart, laid in turn over 5 parts of the file",
     [](const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, directoriesInTurnOver(readAll(path), 1000, 5, 16 * 1024));
     }},
    {"a TIFF of 40 MB whose EXIF directory's 4,000 values lie at random",
     [](const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithValuesAtRandom(readAll(path), 4000, 40LL << 20));
     }},
};

// The little-endian TIFF at `path`, its chain of pages cut after the first,
// at `cut`.
bool cutAfterFirstPage(const QString &path, const QString &cut)
{
    QByteArray tiff = readAll(path);
    const quint32 first = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const qsizetype next = first + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + first);
    if (next + 4 > tiff.size())
        return false;
    qToLittleEndian<quint32>(0, tiff.data() + next);
    return docmaker::writeBytes(cut, tiff);
}

} // namespace

// A walk that jumps (over a PNG's picture data, back to the directory laid
// before, between two places and back, to values strewn over a file larger
// than the blocks kept) reads in blocks too: each byte of the picture at
// most once, in reads that grow with the bytes walked over, not with the
// jumps; exiftool copies the same EXIF data from the copy as from the
// picture, that of the first page of a long chain of pages too.
TEST(ExifSource, ReadsAPictureWhoseWalkJumpsInBlocks)
{
    for (const JumpingWalk &c : kJumpingWalks) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString picture = dir.filePath("picture"), copy = dir.filePath("copy");
        ASSERT_TRUE(c.make(picture));
        const qint64 size = QFileInfo(picture).size();
        const Reader counted = copiedInBlocks(picture, copy);
        EXPECT_LE(counted.asked, size);
        if (c.longChain) {
            ASSERT_TRUE(cutAfterFirstPage(picture, picture + ".cut") &&
                        cutAfterFirstPage(copy, copy + ".cut"));
            picture += ".cut";
            copy += ".cut";
        }
        expectSameExifCopied(picture, copy, dir, "ExifIFD:DateTimeOriginal");
    }
}

namespace
{

constexpr qint64 kLargePart = 65 * 1024 * 1024;

// Pictures of a large part beside their EXIF data that exiftool copies
// nothing of.
const PictureCase kUncopiedParts[] = {
    {"a TIFF whose image editor kept its layers (65 MB) beside its EXIF data",
     [](const QString &, const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithValue(readAll(path), 37724, 7, kLargePart,
                                                                   docmaker::editorLayers(kLargePart)));
     }},
    {"a PNG with a chunk of private data (65 MB) after its EXIF chunk",
     [](const QString &, const QString &path) {
         return docmaker::makeImage(path, 64, 48, Qt::darkCyan, "PNG") && tagged(path) &&
                docmaker::writeBytes(path, docmaker::pngWithChunkAfter(
                                               readAll(path), "eXIf",
                                               docmaker::pngChunk("prVt", QByteArray(kLargePart, 'p'))));
     }},
    {"a PNG whose EXIF data is a raw profile in a text chunk, beside XMP data (65 MB) in another",
     [](const QString &, const QString &path) {
         const QByteArray xmp = QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) +
                                QByteArray("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                                           "xmlns:x='adobe:ns:meta/'/>")
                                    .leftJustified(kLargePart, ' ') +
                                "<?xpacket end='w'?>";
         return docmaker::makeImage(path, 64, 48, Qt::darkCyan, "PNG") && tagged(path) &&
                docmaker::writeBytes(
                    path, docmaker::pngWithChunkAfter(docmaker::pngWithExifAsRawProfile(readAll(path)),
                                                      "tEXt", docmaker::pngChunk("iTXt", xmp)));
     }},
    {"a TIFF of 170 more pages, each with a colour profile of 400 KB",
     [](const QString &, const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithProfiledPages(readAll(path), 170, 400 * 1024));
     }},
    {"a TIFF whose page names 16,000,000 sub-pages",
     [](const QString &, const QString &path) {
         return makeClassicTiff(path, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(path) &&
                docmaker::writeBytes(path, docmaker::tiffWithSubPages(readAll(path), 16000000));
     }},
};

} // namespace

// What exiftool copies nothing of (an image editor's layers, a chunk of
// private data, a colour profile on every page, offsets of more sub-pages
// than it reads) is neither read nor copied by the walk that pictures of
// this size take (those no larger than the copy's bound are copied whole
// unless the test asks), nor counted against the copy's
// bound, however large: exiftool copies the same EXIF data from the copy as
// from the picture.
TEST(ExifSource, NeitherReadsNorCopiesWhatExiftoolCopiesNothingOf)
{
    for (const PictureCase &c : kUncopiedParts) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString picture = dir.filePath("picture"), copy = dir.filePath("copy");
        ASSERT_TRUE(c.make(dir.path(), picture));
        ASSERT_GT(QFileInfo(picture).size(), 60LL << 20);
        Reader counted;
        const auto written = copyOf(picture, copy, &counted, kWalked);
        EXPECT_TRUE(written.ok() && written.value()) << written.message().toStdString();
        if (!written.ok())
            continue;
        EXPECT_LT(counted.asked, 4 * 1024 * 1024);
        struct stat st {
        };
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        EXPECT_LT(qint64(st.st_blocks) * 512, 4 * 1024 * 1024);
        expectSameExifCopied(picture, copy, dir, "ExifIFD:DateTimeOriginal");
    }
}

namespace
{

// The little-endian TIFF at `path` with the first directory's next one the
// last of its chain, at `relinked`: exiftool reads it in moments.
bool relinkedToLast(const QString &path, const QString &relinked)
{
    QByteArray tiff = readAll(path);
    const quint32 first = qFromLittleEndian<quint32>(tiff.constData() + 4);
    qsizetype next = first + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + first);
    quint32 last = 0;
    while (next + 4 <= tiff.size()) {
        const quint32 at = qFromLittleEndian<quint32>(tiff.constData() + next);
        if (at == 0 || qsizetype(at) + 2 > tiff.size())
            break;
        last = at;
        next = at + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + at);
    }
    if (last == 0)
        return false;
    qToLittleEndian<quint32>(last, tiff.data() + first + 2 +
                                       12 * qFromLittleEndian<quint16>(tiff.constData() + first));
    return docmaker::writeBytes(relinked, tiff);
}

} // namespace

// A chain of pages is followed to its end, and the EXIF data of its last
// page is in the copy as it is in the picture; a picture of more
// directories than the walk may follow (a million) gives no copy of only
// some of them, but says why it gave none.
TEST(ExifSource, FollowsAChainOfPagesToItsEndOrSaysWhyNot)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.tif"), copy = dir.filePath("copy.tif");
    ASSERT_TRUE(
        makeClassicTiff(picture, {docmaker::TiffPageSpec{}}, {"-L"}) && tagged(picture) &&
        docmaker::writeBytes(picture, docmaker::tiffWithExifAfterDirectories(readAll(picture), 70000)));
    const auto written = copyOf(picture, copy, nullptr, kWalked);
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    EXPECT_TRUE(written.value());
    ASSERT_TRUE(relinkedToLast(picture, picture + ".last") && relinkedToLast(copy, copy + ".last"));
    expectSameExifCopied(picture + ".last", copy + ".last", dir, "ExifIFD:DateTimeOriginal");

    const QString chain = dir.filePath("chain.tif");
    ASSERT_TRUE(docmaker::writeBytes(chain, chainedDirectories(1100000)));
    const auto refused = copyOf(chain, dir.filePath("chain.copy"), nullptr, kWalked);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), ErrorKind::TooLarge);
    EXPECT_EQ(refused.message(), "its descriptions are too many to be copied");
}

namespace
{

using Entry = docmaker::HandTiff::Entry;

// A directory laid by hand: its entries and its next directory's offset
// (0: none).
struct HandDirectory {
    std::vector<Entry> entries;
    quint32 next = 0;
};
// Where the first directory after a hand-made TIFF's page lies, and how
// many bytes a directory of `entries` takes.
constexpr quint32 kFirstAfter = 8 + 2 + 3 * 12 + 4;
constexpr quint32 directorySize(size_t entries)
{
    return quint32(2 + 12 * entries + 4);
}
// A classic little-endian TIFF whose page's directory holds its make
// ("Cam"), its software and `more` (three entries in all), then the
// directories `after`, laid one after another from kFirstAfter.
QByteArray handTiff(const std::vector<Entry> &more, const std::vector<HandDirectory> &after)
{
    docmaker::HandTiff tiff;
    tiff.u32(8);
    std::vector<Entry> first{{271, 2, 4, docmaker::HandTiff::text("Cam")},
                             {305, 2, 4, docmaker::HandTiff::text("Ed")}};
    first.insert(first.end(), more.begin(), more.end());
    first.resize(3, {306, 2, 4, docmaker::HandTiff::text("Now")});
    tiff.directory(first, 0);
    for (const HandDirectory &directory : after)
        tiff.directory(directory.entries, directory.next);
    return tiff.bytes();
}

// An EXIF directory's one entry: the ISO speed.
const Entry kIso{34855, 3, 1, 200};

// Pictures whose EXIF data exiftool reads by rules a walk could get wrong;
// `walked` where the picture is larger than the copy's bound and is walked
// however it is asked to be copied.
struct ExifShape {
    const char *name;
    // The EXIF data exiftool lists of the picture that a wrong walk loses:
    // its group and its tag.
    const char *group;
    const char *tag;
    std::function<bool(const QString &path)> make;
    bool walked = false;
};

const ExifShape kExifShapes[] = {
    {"an EXIF pointer typed SHORT", "ExifIFD", "ISO",
     [](const QString &path) {
         return docmaker::writeBytes(path, handTiff({{34665, 3, 1, kFirstAfter}}, {{{kIso}}}));
     }},
    {"a GPS pointer typed SSHORT", "GPS", "GPSVersionID",
     [](const QString &path) {
         return docmaker::writeBytes(path,
                                     handTiff({{34853, 8, 1, kFirstAfter}}, {{{{0, 1, 4, 0x00000202}}}}));
     }},
    {"a SubIFDs pointer typed SHORT", "SubIFD", "ImageWidth",
     [](const QString &path) {
         return docmaker::writeBytes(path, handTiff({{330, 3, 1, kFirstAfter}},
                                                    {{{{254, 4, 1, 1}, {256, 3, 1, 16}, {257, 3, 1, 12}}}}));
     }},
    {"an EXIF directory reached through the global parameters' directory (tag 400)", "ExifIFD", "ISO",
     [](const QString &path) {
         return docmaker::writeBytes(path,
                                     handTiff({{400, 4, 1, kFirstAfter}},
                                              {{{{34665, 4, 1, kFirstAfter + directorySize(1)}}}, {{kIso}}}));
     }},
    {"an EXIF directory last in the file, without its next directory's offset", "ExifIFD", "ISO",
     [](const QString &path) {
         return docmaker::writeBytes(path, handTiff({{34665, 4, 1, kFirstAfter}}, {{{kIso}}}).chopped(4));
     }},
    {"an EXIF directory whose next directory starts a chain of 1,100,000", "ExifIFD", "ISO",
     [](const QString &path) {
         const quint32 chain = kFirstAfter + directorySize(1);
         std::vector<HandDirectory> after{{{kIso}, chain}};
         constexpr int count = 1100000;
         after.reserve(count + 1);
         for (int i = 0; i < count; ++i)
             after.push_back({{}, i + 1 < count ? chain + directorySize(0) * quint32(i + 1) : 0});
         return docmaker::writeBytes(path, handTiff({{34665, 4, 1, kFirstAfter}}, after));
     }},
    {"a PNG whose EXIF chunk comes after its end chunk", "ExifIFD", "DateTimeOriginal",
     [](const QString &path) {
         if (!docmaker::makeImage(path, 64, 48, Qt::darkCyan, "PNG") || !tagged(path))
             return false;
         const QByteArray moved = docmaker::pngWithExifLast(readAll(path), true);
         return !moved.isEmpty() && docmaker::writeBytes(path, moved);
     }},
    {"a JPEG with 10 stray bytes between its APP0 and APP1 segments", "ExifIFD", "DateTimeOriginal",
     [](const QString &path) {
         if (!docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") || !tagged(path))
             return false;
         QByteArray bytes = readAll(path);
         if (bytes.mid(2, 2) != "\xFF\xE0")
             return false;
         const qsizetype after = 4 + ((quint8(bytes[4]) << 8) | quint8(bytes[5]));
         return bytes.mid(after, 2) == "\xFF\xE1" &&
                docmaker::writeBytes(path, bytes.insert(after, "stray byte"));
     }},
    {"a JPEG with 1,100 APP2 segments of 64 KB before its APP1 segment (70 MB)", "ExifIFD",
     "DateTimeOriginal",
     [](const QString &path) {
         if (!docmaker::makeImage(path, 64, 48, Qt::red, "JPEG") || !tagged(path))
             return false;
         QByteArray bytes = readAll(path);
         const QByteArray segment = QByteArray("\xFF\xE2\xFF\xFF", 4) + QByteArray("ICC_PROFILE\0", 12) +
                                    QByteArray(0xFFFF - 14, 'p');
         return docmaker::writeBytes(path, bytes.insert(2, segment.repeated(1100)));
     },
     true},
};

} // namespace

// Of every picture, copied whole or walked, exiftool lists and copies the
// same EXIF data from the copy as from the picture: the walk, which a
// picture larger than the copy's bound takes, follows where exiftool
// follows (a pointer of any whole type, the global parameters' directory,
// the chunks after a PNG's end, the segments after bytes that start none,
// a directory cut by the file's end) and leaves out only what exiftool
// takes nothing of (an EXIF directory's chain, a JPEG's colour profiles).
TEST(ExifSource, GivesExiftoolWhatThePictureGivesItWhateverItsShape)
{
    for (const ExifShape &c : kExifShapes) {
        QTemporaryDir dir;
        const QString picture = dir.filePath("picture");
        ASSERT_TRUE(c.make(picture)) << c.name;
        const qint64 size = QFileInfo(picture).size();
        EXPECT_EQ(size > kWhole, c.walked) << c.name;
        const QString listed = exifListed(picture);
        EXPECT_TRUE(listed.contains(QRegularExpression(
            QStringLiteral("^\\[%1\\] +%2 +: ").arg(c.group, c.tag), QRegularExpression::MultilineOption)))
            << c.name << "\n"
            << listed.toStdString();
        for (const qint64 whole : {kWhole, kWalked}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", copied whole" : ", walked"));
            const QString copy = dir.filePath(whole ? "whole" : "walked");
            Reader counted;
            const auto written = copyOf(picture, copy, &counted, whole);
            EXPECT_TRUE(written.ok()) << written.message().toStdString();
            if (!written.ok())
                continue;
            EXPECT_TRUE(written.value());
            EXPECT_EQ(exifListed(copy), listed);
            expectSameExifCopied(picture, copy, dir, "IFD0:Make");
            EXPECT_LE(counted.asked, size + (1 << 20));
            // A walk's copy holds a fraction of the picture, read in a few
            // reads however many its parts.
            if (!whole || c.walked) {
                struct stat st {
                };
                ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
                EXPECT_LT(qint64(st.st_blocks) * 512, std::max<qint64>(size / 10, 64 * 1024));
                EXPECT_LE(counted.reads, 16 + size / (64 * 1024));
            }
        }
    }
}
